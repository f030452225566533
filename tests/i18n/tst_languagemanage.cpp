// The language manager: listing, selecting, callbacks and single lookups.
#include "LangFileFixture.h"
#include "MyComLanguageManage.h"
#include "uLangDefine.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace langtest;

namespace {

// Receives load-language notifications and records them.
class Listener : public QObject {
  public:
    // Holds one entry per call, in call order, so its size is also the call count the tests
    // compare.
    QList<QObject*> senders;
    // The name is read during the call itself, which shows whether the manager had already set it
    // when it ran its callbacks.
    QStringList namesSeen;
    int otherCalls = 0;
    // Optional hook with which a test throws from inside a notification or changes the callback
    // list during it.
    std::function<void()> onLoaded;

    void loaded(QObject* sender)
    {
        // Recording comes before the hook, so a listener whose hook throws still counts as called.
        senders.append(sender);
        if (auto* m = qobject_cast<TMyLanguageManage*>(sender))
            namesSeen.append(m->languageName());
        if (onLoaded)
            onLoaded();
    }
    void other(QObject*) { ++otherCalls; }
};

// Works on its own copy. QString orders by code unit, so capitals come before small letters: "B"
// sorts ahead of "a".
QStringList sorted(QStringList l)
{
    std::sort(l.begin(), l.end());
    return l;
}

} // namespace

// Qt Test runs the private slots as tests and takes a slot ending in _data as the row table of the
// slot it is named after. Helpers therefore belong in the plain private section above, or they
// would be run as tests too.
class TestLanguageManage : public QObject {
    Q_OBJECT

  private:
    // Lives as long as the test object. init() empties only the lang/ directory in it, so whatever
    // a test puts beside lang/ stays there for the later tests; give such files names that no
    // other test relies on.
    QTemporaryDir m_tmp;
    QString m_dir; // with trailing separator, as the program passes it

    void write(const QString& name, const QByteArray& bytes) { writeBytes(m_dir + name, bytes); }
    // The directory has to be set before the name, because a name is accepted only if it is in the
    // list read from that directory. An unlisted name still yields a manager, with an empty
    // languageName().
    std::unique_ptr<TMyLanguageManage> managerOn(const QString& language)
    {
        auto m = std::make_unique<TMyLanguageManage>();
        m->setLanguageFilesDir(m_dir);
        m->setLanguageName(language);
        return m;
    }

  private slots:
    // Qt Test calls this before every test function and again before every data row, so files
    // written for one row are gone from lang/ in the next.
    void init()
    {
        QVERIFY(m_tmp.isValid());
        m_dir = m_tmp.path() + "/lang/";
        QDir(m_dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir));
    }

    void listing_data();
    void listing();
    void listingWithoutDirectory();
    void rescanKeepsSelectionAndFile();
    void directoryIsAPlainPrefix();
    void absentDefaultLeavesEverythingAlone();
    void selectIgnoringAsciiCase_data();
    void selectIgnoringAsciiCase();
    void unlistedNameAfterSelection();
    void getValueDecoding_data();
    void getValueDecoding();
    void missingKey_data();
    void missingKey();
    void changeSeenByNextGetValue();
    void statusMessageKeys();
    void callbackRegisteredTwice();
    void callbackEquality();
    void notificationSkipsEmptyAndStopsOnFailure();
    void notificationFollowsListChanges();
    void ownerDestroysManager();
};

void TestLanguageManage::listing_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QStringList>("links"); // "name>target" pairs, target relative to the directory
    QTest::addColumn<QStringList>("expected");

    // "lng" has no dot and so no extension, while "e.lngx" and "f.lng.bak" end in something else.
    // "B" leads the expected list because of the code unit order used by sorted().
    QTest::newRow("mask ignores case, other extensions skipped")
        << QStringList{"a.lng", "B.LNG", "c.Lng", "d.txt", "e.lngx", "f.lng.bak", "lng"} << QStringList{}
        << QStringList{} << QStringList{"B", "a", "c"};
    QTest::newRow("only the last extension is removed")
        << QStringList{"zh.cn.lng", "english.lng"} << QStringList{} << QStringList{}
        << QStringList{"english", "zh.cn"};
    QTest::newRow("directory named like a language skipped")
        << QStringList{"y.lng"} << QStringList{"x.lng"} << QStringList{} << QStringList{"y"};
#ifndef _WIN32
    // z.lng has a matching name but leads to the directory sub, so what a link points at decides.
    // l.lng leads to a file and is listed under its own name, next to its target y.
    QTest::newRow("link to a directory skipped, link to a file listed")
        << QStringList{"y.lng"} << QStringList{"sub"} << QStringList{"z.lng>sub", "l.lng>y.lng"}
        << QStringList{"l", "y"};
#endif
}

void TestLanguageManage::listing()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, links);
    QFETCH(QStringList, expected);
    for (const QString& f : files)
        write(f, "[s]\nk=1\n");
    for (const QString& d : dirs)
        QVERIFY(QDir(m_dir).mkdir(d));
    // "z.lng>sub" splits into the link name z.lng and the target sub. QFile::link takes the target
    // first and the link name second.
    for (const QString& l : links)
        QVERIFY(QFile::link(m_dir + l.section('>', 1), m_dir + l.section('>', 0, 0)));
    TMyLanguageManage m;
    m.setLanguageFilesDir(m_dir);
    // Sorted first, so that the test does not depend on the order in which the manager lists the
    // names.
    QCOMPARE(sorted(m.languages()), expected);
    QCOMPARE(m.languageFilesDir(), m_dir);
}

void TestLanguageManage::listingWithoutDirectory()
{
    write("default.lng", "[s]\nk=1\n");
    TMyLanguageManage m;
    m.setLanguageFilesDir(m_dir);
    QCOMPARE(m.languages(), QStringList{"default"});
    // The list held "default" a moment ago, so an empty result shows that the old names are
    // dropped and not kept when the new directory cannot be read.
    m.setLanguageFilesDir(m_dir + "missing/");
    QVERIFY(m.languages().isEmpty());
    // An empty directory name is no directory, not the current one.
    const QString cwd = QDir::currentPath();
    // The current directory now contains default.lng. If an empty name were taken as the current
    // directory, "default" would turn up in the list.
    QVERIFY(QDir::setCurrent(m_dir));
    m.setLanguageFilesDir(QString());
    // Restored before the check, because a failing QVERIFY leaves the function at once and would
    // keep the changed current directory for the tests that follow.
    QDir::setCurrent(cwd);
    QVERIFY(m.languages().isEmpty());
#ifndef _WIN32
    // A link used as the language directory itself is followed, unlike a link to a directory found
    // among the language files.
    QVERIFY(QFile::link(m_dir, m_tmp.path() + "/linkdir"));
    m.setLanguageFilesDir(m_tmp.path() + "/linkdir/");
    QCOMPARE(m.languages(), QStringList{"default"});
#endif
}

void TestLanguageManage::rescanKeepsSelectionAndFile()
{
    write("a.lng", "[TComm]\nEnd=from a\n");
    auto m = managerOn("a");
    QCOMPARE(m->languageName(), QString("a"));
    const QString other = m_tmp.path() + "/other/";
    QVERIFY(QDir().mkpath(other));
    writeBytes(other + "b.lng", "[TComm]\nEnd=from b\n");
    // Changing the directory renews the list but neither clears the name nor closes the file: "a"
    // is no longer listed, yet it stays selected and its text is still returned.
    m->setLanguageFilesDir(other);
    QCOMPARE(m->languages(), QStringList{"b"});
    QCOMPARE(m->languageName(), QString("a"));
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, "x"), QString("from a"));
    // Selecting a name is what moves lookups to the new directory. "B" finds b.lng because ASCII
    // case is ignored.
    m->setLanguageName("B");
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, "x"), QString("from b"));
}

// Without a trailing separator the names come from inside the directory but
// the file is looked for beside it, under the directory name plus the name.
void TestLanguageManage::directoryIsAPlainPrefix()
{
    write("default.lng", "[TComm]\nEnd=inside\n");
    const QString dirWithoutSeparator = m_dir.chopped(1);
    // Without the separator, ".../lang" plus "default.lng" gives ".../langdefault.lng", a file
    // next to the directory. The two texts differ so that the result tells which file was opened.
    writeBytes(dirWithoutSeparator + "default.lng", "[TComm]\nEnd=beside\n");
    TMyLanguageManage m;
    m.setLanguageFilesDir(dirWithoutSeparator);
    QCOMPARE(m.languages(), QStringList{"default"});
    m.setLanguageName("default");
    QCOMPARE(m.GetValue("TComm", uLangDefine::End, "d"), QString("beside"));
}

void TestLanguageManage::absentDefaultLeavesEverythingAlone()
{
    // This file holds both texts asked for below, so falling back to the one language present
    // would show in the title or in the value.
    write("english.lng", "[frmMain]\nCaption='\"English\"'\n[TComm]\nEnd=Finished\n");
    auto m = managerOn("default");
    QCOMPARE(m->languageName(), QString());
    QLabel window;
    window.setObjectName("frmMain");
    window.setWindowTitle("design");
    m->BindLanguage(&window, "frmMain");
    QCOMPARE(window.windowTitle(), QString("design"));
    // Single quotes, a backslash-n and trailing blanks would each be changed by the reader or the
    // decoding, so getting the same text back proves that neither was applied.
    const QString def = QString::fromUtf8("'净重称量\\n'  ");
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, def), def);
}

void TestLanguageManage::selectIgnoringAsciiCase_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<bool>("selected");
    QTest::newRow("DEFAULT selects default") << "default.lng"
                                             << "DEFAULT" << true;
    QTest::newRow("default selects Default") << "Default.lng"
                                             << "default" << true;
    QTest::newRow("extension case ignored") << "default.LNG"
                                            << "Default" << true;
    // The listed name and the requested one differ in the case of a letter outside ASCII, so they
    // count as different names.
    QTest::newRow("no folding beyond ASCII") << QString::fromUtf8("ä.lng") << QString::fromUtf8("Ä") << false;
    QTest::newRow("extension is not part of the name") << "default.lng"
                                                       << "default.lng" << false;
    QTest::newRow("empty name") << "default.lng"
                                << "" << false;
}

void TestLanguageManage::selectIgnoringAsciiCase()
{
    QFETCH(QString, fileName);
    QFETCH(QString, requested);
    QFETCH(bool, selected);
    write(fileName, "[TComm]\nEnd=done\n");
    auto m = managerOn(requested);
    // The manager reports the name as it was requested, not as the file spells it: "DEFAULT" for
    // default.lng.
    QCOMPARE(m->languageName(), selected ? requested : QString());
    QCOMPARE(m->GetValue("TComm", "END", "dflt"), selected ? QString("done") : QString("dflt"));
}

void TestLanguageManage::unlistedNameAfterSelection()
{
    write("default.lng", "[frmMain]\nCaption='\"new\"'\n[TComm]\nEnd=done\n");
    auto m = managerOn("default");
    // An unlisted name clears the selection but leaves the earlier file open. The checks below
    // show both halves: End still comes from the file, and the default for Stable loses its
    // trailing blanks, which happens only with a file open.
    m->setLanguageName("klingon");
    QCOMPARE(m->languageName(), QString());
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, "dflt"), QString("done"));
    QCOMPARE(m->GetValue("TComm", uLangDefine::Stable, "dflt  "), QString("dflt"));
    QLabel window;
    window.setWindowTitle("design");
    m->BindLanguage(&window, "frmMain");
    // The open file has a Caption for frmMain, yet the title stays, because binding does nothing
    // once no language is selected.
    QCOMPARE(window.windowTitle(), QString("design"));
}

void TestLanguageManage::getValueDecoding_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    // Values pass through two stages: the reader removes one outer pair of quotes, then GetValue
    // decodes escapes and single quotes. Here the file holds a backslash and an n, which become CR
    // LF.
    QTest::newRow("\\n is a line break") << "k=a\\nb"
                                         << "a\r\nb";
    QTest::newRow("\\\\n is backslash and n") << "k=a\\\\nb"
                                              << "a\\nb";
    QTest::newRow("\\N is no escape") << "k=a\\Nb\\"
                                      << "a\\Nb\\";
    // The reader takes the double quotes and leaves 'x''y  '. Decoding then drops the outer single
    // quotes and turns the doubled one into a single quote, giving x'y with its two blanks.
    QTest::newRow("single quotes inside double keep blanks") << "k=\"'x''y  '\""
                                                             << "x'y  ";
    // Here the single quotes are the outer pair and go to the reader. The rest, x''y, no longer
    // starts with a quote, so the doubled quote stays double.
    QTest::newRow("single quotes alone are taken by the reader") << "k='x''y'"
                                                                 << "x''y";
    QTest::newRow("lone inner quote dropped") << "k=\"'a'b'\""
                                              << "ab";
    QTest::newRow("two single quotes give empty") << "k=\"''\""
                                                  << "";
    QTest::newRow("escape inside quotes") << "k=\"' a\\nb '\""
                                          << " a\r\nb ";
    // After the reader 'backslash, two quotes, n' is left in single quotes, which decodes to
    // backslash, quote, n. The quote between the backslash and the n keeps them from forming a
    // line break.
    QTest::newRow("escape produced by de-quoting") << "k=\"'\\''n'\""
                                                   << "\\'n";
}

void TestLanguageManage::getValueDecoding()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    write("default.lng", utf8("[TComm]\n" + line + "\n"));
    auto m = managerOn("default");
    QCOMPARE(m->GetValue("tcomm", "K", "dflt"), expected);
}

void TestLanguageManage::missingKey_data()
{
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("withFile");
    QTest::newRow("trailing blanks") << QString::fromUtf8("净重称量  ") << QString::fromUtf8("净重称量");
    QTest::newRow("leading blanks kept") << " a \t"
                                         << " a";
    QTest::newRow("escape decoded") << "a\\nb "
                                    << "a\r\nb";
    // The reader does not strip quotes from a default: had it done so, q''s would remain, as in
    // the decoding row for single quotes alone. The pair reaches the decoding, which gives q's.
    QTest::newRow("single quotes removed") << "'q''s'"
                                           << "q's";
    QTest::newRow("empty") << ""
                           << "";
}

// With a file open the default goes through the reader and the decoding;
// with none it comes back untouched.
void TestLanguageManage::missingKey()
{
    QFETCH(QString, def);
    QFETCH(QString, withFile);
    write("default.lng", "[TComm]\nOther=1\n");
    auto open = managerOn("default");
    QCOMPARE(open->GetValue("TComm", uLangDefine::NetMode, def), withFile);
    QCOMPARE(open->GetValue("NoSection", uLangDefine::NetMode, def), withFile);
    // No directory and no name were set, so no file is open and the default is returned with its
    // blanks, quotes and escapes.
    TMyLanguageManage none;
    QCOMPARE(none.GetValue("TComm", uLangDefine::NetMode, def), def);
}

void TestLanguageManage::changeSeenByNextGetValue()
{
    write("default.lng", "[TComm]\nEnd=one\n");
    auto m = managerOn("default");
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, "d"), QString("one"));
    // Same length as the first content and written right after it, so the size gives no hint of
    // the change.
    write("default.lng", "[TComm]\nEnd=two\n");
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, "d"), QString("two"));
    QVERIFY(QFile::remove(m_dir + "default.lng"));
    // After the deletion the default still loses its blanks: the manager goes on asking the
    // reader, which treats the file as missing.
    QCOMPARE(m->GetValue("TComm", uLangDefine::End, "d  "), QString("d"));
}

void TestLanguageManage::statusMessageKeys()
{
    const QStringList keys{
        uLangDefine::End,         uLangDefine::FileError,  uLangDefine::NetMode,     uLangDefine::TareMode,
        uLangDefine::PreTare,     uLangDefine::ZeroError,  uLangDefine::Stable,      uLangDefine::unStable,
        uLangDefine::Zero,        uLangDefine::unZero,     uLangDefine::FactoryMode, uLangDefine::CheckMode,
        uLangDefine::OverFlow,    uLangDefine::unOverFlow, uLangDefine::LessRange,   uLangDefine::MoreRange,
        uLangDefine::Hardunlock,  uLangDefine::Hardlock,   uLangDefine::Softunlock,  uLangDefine::Softlock,
        uLangDefine::PowerUnZero, uLangDefine::PowerZero};
    const QStringList spelt{"End",         "FileError",  "NetMode",  "TareMode",   "PreTare",
                            "ZeroError",   "Stable",     "unStable", "Zero",       "unZero",
                            "FactoryMode", "CheckMode",  "OverFlow", "unOverFlow", "LessRange",
                            "MoreRange",   "Hardunlock", "Hardlock", "Softunlock", "Softlock",
                            "PowerUnZero", "PowerZero"};
    // Compared position by position, so a new key has to be added at the same place in both lists.
    QCOMPARE(keys, spelt);
    // Each key finds its own line (keys that differ only in case would collide).
    QByteArray file("[TComm]\n");
    // Every value carries its key's name. Lookup ignores case and the first of two equal keys
    // wins, so a colliding key would return the other one's text.
    for (const QString& k : spelt)
        file += k.toUtf8() + "=v_" + k.toUtf8() + "\n";
    write("default.lng", file);
    auto m = managerOn("default");
    for (const QString& k : keys)
        QCOMPARE(m->GetValue("TComm", k, "d"), "v_" + k);
}

void TestLanguageManage::callbackRegisteredTwice()
{
    write("default.lng", "[TComm]\nEnd=1\n");
    TMyLanguageManage m;
    m.setLanguageFilesDir(m_dir);
    Listener l;
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&l, &Listener::loaded));
    // Registering does not drop duplicates: an event registered twice is called twice per
    // selection.
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&l, &Listener::loaded));
    m.setLanguageName("Default");
    QCOMPARE(l.senders, (QList<QObject*>{&m, &m}));
    QCOMPARE(l.namesSeen, (QStringList{"Default", "Default"}));
    // One call removes one registration, so the other still fires on the next selection.
    m.UnRegisterLoadLanguageCallBack(MakeNotifyEvent(&l, &Listener::loaded));
    l.senders.clear();
    m.setLanguageName("default");
    QCOMPARE(l.senders.size(), 1);
    // An unlisted name loads nothing and so notifies no one; the count stays at 1.
    m.setLanguageName("unlisted");
    QCOMPARE(l.senders.size(), 1);
}

void TestLanguageManage::callbackEquality()
{
    write("default.lng", "[TComm]\nEnd=1\n");
    TMyLanguageManage m;
    m.setLanguageFilesDir(m_dir);
    Listener a, b;
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&a, &Listener::loaded));
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&a, &Listener::other));
    // Same member function of another object, and another member of the same
    // object, are different events; removing what is absent changes nothing.
    m.UnRegisterLoadLanguageCallBack(MakeNotifyEvent(&b, &Listener::loaded));
    m.UnRegisterLoadLanguageCallBack(MakeNotifyEvent(&a, &Listener::other));
    // The event is already gone. This second removal must leave the remaining registration of a in
    // place.
    m.UnRegisterLoadLanguageCallBack(MakeNotifyEvent(&a, &Listener::other));
    m.setLanguageName("default");
    QCOMPARE(a.senders.size(), 1);
    QCOMPARE(a.otherCalls, 0);
    QCOMPARE(b.senders.size(), 0);
}

void TestLanguageManage::notificationSkipsEmptyAndStopsOnFailure()
{
    write("default.lng", "[TComm]\nEnd=one\n");
    TMyLanguageManage m;
    m.setLanguageFilesDir(m_dir);
    Listener first, thrower, last;
    auto gone = std::make_unique<Listener>();
    // The empty event and the one whose object is destroyed stand at the front, so that first
    // being called shows the round goes past both.
    m.RegisterLoadLanguageCallBack(TNotifyEvent());
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(gone.get(), &Listener::loaded));
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&first, &Listener::loaded));
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&thrower, &Listener::loaded));
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&last, &Listener::loaded));
    // Destroyed while still registered. The manager must skip this entry and not call into the
    // freed object.
    gone.reset();
    thrower.onLoaded = [] { throw std::runtime_error("callback failed"); };
    // The exception must not leave this call, or the test would end here. It stops the round, so
    // last is not called, but the name and the file stay selected.
    m.setLanguageName("default");
    QCOMPARE(first.senders.size(), 1);
    QCOMPARE(thrower.senders.size(), 1);
    QCOMPARE(last.senders.size(), 0);
    QCOMPARE(m.languageName(), QString("default"));
    QCOMPARE(m.GetValue("TComm", uLangDefine::End, "d"), QString("one"));
}

void TestLanguageManage::notificationFollowsListChanges()
{
    write("default.lng", "[TComm]\nEnd=one\n");
    TMyLanguageManage m;
    m.setLanguageFilesDir(m_dir);
    Listener a, b, c, late;
    // a unregisters itself: the list moves up under the running position,
    // so b is passed over, c is reached and the round then ends.
    a.onLoaded = [&] { m.UnRegisterLoadLanguageCallBack(MakeNotifyEvent(&a, &Listener::loaded)); };
    // Traced: a, b, c stand at 0, 1, 2. When a removes itself, b moves to 0 and c to 1, and the
    // round goes on at 1.
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&a, &Listener::loaded));
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&b, &Listener::loaded));
    m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&c, &Listener::loaded));
    m.setLanguageName("default");
    QCOMPARE(a.senders.size(), 1);
    QCOMPARE(b.senders.size(), 0);
    QCOMPARE(c.senders.size(), 1);
    // One registered during a round waits for the next one.
    c.onLoaded = [&] { m.RegisterLoadLanguageCallBack(MakeNotifyEvent(&late, &Listener::loaded)); };
    m.setLanguageName("default");
    QCOMPARE(late.senders.size(), 0);
    // Without this, c would register late a second time in the next round.
    c.onLoaded = nullptr;
    m.setLanguageName("default");
    QCOMPARE(a.senders.size(), 1);
    // b missed the first round, c was called in all three, and late, registered in the second, is
    // called in the third.
    QCOMPARE(b.senders.size(), 2);
    QCOMPARE(c.senders.size(), 3);
    QCOMPARE(late.senders.size(), 1);
}

void TestLanguageManage::ownerDestroysManager()
{
    auto owner = std::make_unique<QObject>();
    // The parent owns the manager, so the test must not delete it. The QPointer turns null by
    // itself when the object is destroyed.
    QPointer<TMyLanguageManage> m = new TMyLanguageManage(owner.get());
    QCOMPARE(m->parent(), owner.get());
    owner.reset();
    QVERIFY(m.isNull());
}

// The tests create QLabel widgets, so they need this main, which sets up an application object.
// The moc include that follows supplies the code for the Q_OBJECT class declared in this source
// file.
QTEST_MAIN(TestLanguageManage)
#include "tst_languagemanage.moc"
