// Re-labelling a window from a language file section.
#include "LangFileFixture.h"
#include "MyComLanguageManage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace langtest;

namespace {

// Stands in for the file-open dialog: a non-visual object with a filter.
class FileDialogStub : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Filter MEMBER m_filter)
  public:
    using QObject::QObject;
    // The property reads and writes this member directly, so setting Filter by name replaces this
    // text and the "prop" probe reads it back.
    QString m_filter = "design filter";
};

} // namespace

// A small window with one control of each kind that language files address.
class TfrmTest : public QWidget {
    Q_OBJECT
  public:
    // Builds the untouched state that the expected values rely on: a changed text, index or
    // rectangle here changes the results of several rows. The object names are the names that
    // entries and probe() look up. No layout is installed on the page, so the label's rectangle
    // stays as set.
    TfrmTest()
    {
        // The object name differs from the class name TfrmTest, which lets
        // emptySectionUsesClassName() tell which of the two chose the section.
        setObjectName("frmMain");
        setWindowTitle("design title");
        auto* tabs = new QTabWidget(this);
        tabs->setObjectName("pcMain");
        auto* tsComm = new QWidget;
        tsComm->setObjectName("tsComm");
        // The page is created without a parent; addTab() takes ownership and places it below the
        // tab widget, so findChild() on the window still reaches it and its children.
        tabs->addTab(tsComm, "design tab");
        auto* button = new QPushButton("design", tsComm);
        button->setObjectName("btnComOpen");
        auto* label = new QLabel("design", tsComm);
        label->setObjectName("Label1");
        auto* group = new QGroupBox("design", tsComm);
        group->setObjectName("gbChangeBate");
        auto* rates = new QComboBox(group);
        rates->setObjectName("cbbChangeBate");
        // Filling an empty drop-down list selects its first item, hence the "@0 9600" that
        // failures() expects to find unchanged.
        rates->addItems({"9600", "19200", "38400"});
        auto* typed = new QComboBox(tsComm);
        typed->setObjectName("cbbComRate");
        typed->setEditable(true);
        typed->addItems({"9600", "19200"});
        typed->setCurrentIndex(-1);
        // The text is not among the items and no index is selected, so it can survive a replaced
        // list only if the binding keeps it on purpose.
        typed->setEditText("115200");
        auto* modes = new QComboBox(tsComm);
        modes->setObjectName("cbbWorkMode");
        modes->addItems({"a", "b", "c"});
        // An index other than 0 shows whether replacing the items keeps the selection or falls
        // back to the first item.
        modes->setCurrentIndex(1);
        auto* edit = new QLineEdit("design", tsComm);
        edit->setObjectName("etADSN");
        auto* check = new QCheckBox("design", tsComm);
        check->setObjectName("chkOption");
        auto* spin = new QSpinBox(tsComm);
        spin->setObjectName("seFullValue");
        spin->setRange(10, 99);
        // Four different numbers make a mix-up of left, top, width and height visible in the
        // "geom" probe.
        label->setGeometry(1, 2, 30, 40);
        auto* dialog = new FileDialogStub(this);
        dialog->setObjectName("dlgOpen1");
    }
};

// Each test writes default.lng, lets a manager bind it to a new TfrmTest and reads the result back
// as text through probe(). Refused entries are collected through the manager's error handler.
class TestBindLanguage : public QObject {
    Q_OBJECT

  private:
    // One directory serves all tests and rows; since writeDefault() replaces the file, no row sees
    // the entries of an earlier one. The directory is removed with the test object.
    QTemporaryDir m_tmp;
    // The closing slash is needed because writeDefault() appends the file name directly.
    QString dir() const { return m_tmp.path() + "/"; }

    void writeDefault(const QString& lines) { writeBytes(dir() + "default.lng", utf8(lines)); }
    std::unique_ptr<TMyLanguageManage> manager()
    {
        // The directory and the name together point the manager at the file that writeDefault()
        // produces.
        auto m = std::make_unique<TMyLanguageManage>();
        m->setLanguageFilesDir(dir());
        m->setLanguageName("default");
        return m;
    }
    static QString probe(QWidget& w, const QString& what);

  private slots:
    // QtTest runs init() before each test function and each data row, so nothing is written when
    // the directory could not be created.
    void init() { QVERIFY(m_tmp.isValid()); }
    void members_data();
    void members();
    void failures_data();
    void failures();
    void badEntriesBetweenGoodOnes();
    void emptySectionUsesClassName();
    void itemsReplacedWithoutChangeSignal();
    void bindingReadsTheCurrentFile();
};

// "kind:object[:property]" -> a text describing that state of the window.
QString TestBindLanguage::probe(QWidget& w, const QString& what)
{
    // "prop::windowTitle" splits into "prop", an empty name and "windowTitle"; the empty name
    // selects the window itself. value() yields an empty string for a missing part, so short
    // probes such as "tab:tsComm" work too.
    const QStringList p = what.split(':');
    QObject* o = p.value(1).isEmpty() ? &w : w.findChild<QObject*>(p.value(1));
    // A missing object gives a text instead of a crash, and the failed comparison then shows its
    // name.
    if (!o)
        return "no object " + p.value(1);
    // Null for an object such as dlgOpen1, so only "prop" suits those: "font", "geom" and "shown"
    // dereference this pointer.
    auto* widget = qobject_cast<QWidget*>(o);
    const QString kind = p[0];
    // The property is turned into text, so expected values are written as "false" or "50" whatever
    // the property's type.
    if (kind == "prop")
        return o->property(qPrintable(p.value(2))).toString();
    if (kind == "tab") {
        auto* tabs = w.findChild<QTabWidget*>("pcMain");
        // A tab's caption belongs to the tab widget, not to the page, so it is found through the
        // page's index.
        return tabs->tabText(tabs->indexOf(widget));
    }
    if (kind == "items") {
        auto* c = qobject_cast<QComboBox*>(o);
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        // The form is items, index, current text: "9600|19200|38400 @2 38400". Without a selection
        // a drop-down list has no current text, which leaves the closing blank in "Only @-1 ".
        return items.join('|') + " @" + QString::number(c->currentIndex()) + " " + c->currentText();
    }
    if (kind == "font")
        return QString::number(widget->font().pixelSize());
    if (kind == "geom") {
        const QRect r = widget->geometry();
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // The window is not shown in these tests, so isVisible() would be false for every control.
    // isHidden() tells whether the control itself was hidden.
    if (kind == "shown")
        return widget->isHidden() ? "hidden" : "shown";
    return "unknown probe " + what;
}

// A text value passes two layers of quotes. The file's '"Open"' is read as "Open" with its double
// quotes, and evaluating that expression gives Open. Either quote may be the outer one, as the
// label caption row shows.
void TestBindLanguage::members_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");

    // A key without a dot addresses the bound window itself.
    QTest::newRow("window caption") << "Caption='\"Scale tool\"'"
                                    << "prop::windowTitle"
                                    << "Scale tool";
    QTest::newRow("button caption") << "btnComOpen.Caption='\"Open\"'"
                                    << "prop:btnComOpen:text"
                                    << "Open";
    QTest::newRow("label caption") << "Label1.Caption=\"'Port:'\""
                                   << "prop:Label1:text"
                                   << "Port:";
    QTest::newRow("label text through its Qt property") << "Label1.Text='\"Port\"'"
                                                        << "prop:Label1:text"
                                                        << "Port";
    QTest::newRow("group box caption") << "gbChangeBate.Caption='\"Baud\"'"
                                       << "prop:gbChangeBate:title"
                                       << "Baud";
    QTest::newRow("check box caption") << "chkOption.Caption='\"On\"'"
                                       << "prop:chkOption:text"
                                       << "On";
    QTest::newRow("page caption is its tab") << "tsComm.Caption='\"Link\"'"
                                             << "tab:tsComm"
                                             << "Link";
    QTest::newRow("edit text") << "etADSN.Text='\"SN1\"'"
                               << "prop:etADSN:text"
                               << "SN1";
    QTest::newRow("typed combo text") << "cbbComRate.Text='\"4800\"'"
                                      << "prop:cbbComRate:currentText"
                                      << "4800";
    // This list is not editable, so the text has to match an item; 38400 stands at position 2,
    // which becomes the index.
    QTest::newRow("drop-down text selects its item") << "cbbChangeBate.Text='\"38400\"'"
                                                     << "items:cbbChangeBate"
                                                     << "9600|19200|38400 @2 38400";
    QTest::newRow("hint") << "btnComOpen.Hint='\"Opens the port\"'"
                          << "prop:btnComOpen:toolTip"
                          << "Opens the port";
    // The file holds a backslash and an n, which separate the items. Index 1 still exists among
    // the three new items, so the selection moves from "b" to "Factory".
    QTest::newRow("items, index kept") << "cbbWorkMode.Items.Text='\"Normal\\nFactory\\nCheck\"'"
                                       << "items:cbbWorkMode"
                                       << "Normal|Factory|Check @1 Factory";
    // Only position 0 is left, so the former index 1 becomes -1 rather than moving to another
    // item.
    QTest::newRow("items, index gone") << "cbbWorkMode.Items.Text='\"Only\"'"
                                       << "items:cbbWorkMode"
                                       << "Only @-1 ";
    QTest::newRow("items, final break adds nothing") << "cbbWorkMode.Items.Text='\"x\\ny\\n\"'"
                                                     << "items:cbbWorkMode"
                                                     << "x|y @1 y";
    // The empty middle line becomes an item of its own at index 1. It is the current one, so
    // nothing follows the last blank.
    QTest::newRow("items, empty line kept") << "cbbWorkMode.Items.Text='\"x\\n\\nz\"'"
                                            << "items:cbbWorkMode"
                                            << "x||z @1 ";
    // The index stays -1 and the typed 115200 remains although the new list does not contain it.
    QTest::newRow("items of a typed combo keep its text") << "cbbComRate.Items.Text='\"1\\n2\"'"
                                                          << "items:cbbComRate"
                                                          << "1|2 @-1 115200";
    QTest::newRow("visible") << "Label1.Visible=False"
                             << "shown:Label1"
                             << "hidden";
    QTest::newRow("visible from text") << "Label1.Visible='\"FALSE\"'"
                                       << "shown:Label1"
                                       << "hidden";
    QTest::newRow("enabled") << "btnComOpen.Enabled=false"
                             << "prop:btnComOpen:enabled"
                             << "false";
    // Only x changes; the other three numbers of the rectangle must stay as designed.
    QTest::newRow("left") << "Label1.Left=-5"
                          << "geom:Label1"
                          << "-5,2 30x40";
    QTest::newRow("top") << "Label1.Top=+7"
                         << "geom:Label1"
                         << "1,7 30x40";
    // A quoted number is accepted for a numeric member; the "word to a number" row in
    // failures_data() is the refused counterpart.
    QTest::newRow("width from a text") << "Label1.Width='\"150\"'"
                                       << "geom:Label1"
                                       << "1,2 150x40";
    QTest::newRow("height") << "Label1.Height=9"
                            << "geom:Label1"
                            << "1,2 30x9";
    QTest::newRow("font size in pixels") << "Label1.Font.Size=20"
                                         << "font:Label1"
                                         << "20";
    // The semicolons and bars belong to the value: a semicolon in the middle of a value must not
    // start a comment.
    QTest::newRow("dialog filter") << "dlgOpen1.Filter='\"programme file(*.hex;*.bin)|*.hex;*.bin\"'"
                                   << "prop:dlgOpen1:Filter"
                                   << "programme file(*.hex;*.bin)|*.hex;*.bin";
    QTest::newRow("integer as caption") << "btnComOpen.Caption=42"
                                        << "prop:btnComOpen:text"
                                        << "42";
    QTest::newRow("decimal as caption") << "btnComOpen.Caption=-1.5"
                                        << "prop:btnComOpen:text"
                                        << "-1.5";
    // The text is "True" however the file spells the word, so the value is written out anew and
    // not copied.
    QTest::newRow("truth value as caption") << "btnComOpen.Caption=true"
                                            << "prop:btnComOpen:text"
                                            << "True";
    QTest::newRow("names ignore case") << "BTNCOMOPEN.caption='\"Open\"'"
                                       << "prop:btnComOpen:text"
                                       << "Open";
    // The file holds '"Say ""hi"""'. Without the outer single quotes this is "Say ""hi""", and
    // each doubled quote inside stands for one, giving Say "hi".
    QTest::newRow("doubled quote in a text") << "btnComOpen.Caption='\"Say \"\"hi\"\"\"'"
                                             << "prop:btnComOpen:text"
                                             << "Say \"hi\"";
    QTest::newRow("single-quoted text") << "btnComOpen.Caption=\"'it''s'\""
                                        << "prop:btnComOpen:text"
                                        << "it's";
    // In a caption the escape becomes a carriage return and a line feed, not a line feed alone.
    QTest::newRow("line break escape") << "btnComOpen.Caption='\"a\\nb\"'"
                                       << "prop:btnComOpen:text"
                                       << "a\r\nb";
    // The file has two backslashes before the n. They stand for one literal backslash, so the
    // caption shows a\nb on one line.
    QTest::newRow("escaped backslash n") << "btnComOpen.Caption='\"a\\\\nb\"'"
                                         << "prop:btnComOpen:text"
                                         << "a\\nb";
    // A member without a mapping of its own can still reach a Qt property; this row and the next
    // fix that both spellings work.
    QTest::newRow("Qt property by its Windows name") << "seFullValue.Maximum=50"
                                                     << "prop:seFullValue:maximum"
                                                     << "50";
    QTest::newRow("Qt property by its own name") << "seFullValue.maximum=60"
                                                 << "prop:seFullValue:maximum"
                                                 << "60";
    QTest::newRow("Chinese text") << QString::fromUtf8("btnComOpen.Caption='\"打开\"'")
                                  << "prop:btnComOpen:text" << QString::fromUtf8("打开");
}

void TestBindLanguage::members()
{
    QFETCH(QString, line);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    // The file holds a single entry, so any reported error belongs to this row.
    writeDefault("[frmMain]\n" + line + "\n");
    auto m = manager();
    QStringList errors;
    m->setOnLanguageManageError(
        [&](const QString&, const QString& ident, const QString&) { errors << ident; });
    TfrmTest w;
    m->BindLanguage(&w, "frmMain");
    // Checked before the state, so that a refused entry is reported by its key and not just as a
    // wrong caption.
    QCOMPARE(errors, QStringList());
    // The fetched column hides the method of the same name, hence this->.
    QCOMPARE(this->probe(w, probe), expected);
}

// Each row must be refused with exactly one report. The key comes back as written, and the value
// comes back without its outer quotes but not evaluated.
void TestBindLanguage::failures_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");     // as written in the file
    QTest::addColumn<QString>("valueRead"); // as the error handler gets it
    QTest::newRow("no such control") << "btnMissing.Caption"
                                     << "'\"x\"'"
                                     << "\"x\"";
    QTest::newRow("no such member") << "btnComOpen.Colour"
                                    << "'\"x\"'"
                                    << "\"x\"";
    QTest::newRow("control without member") << "btnComOpen"
                                            << "'\"x\"'"
                                            << "\"x\"";
    QTest::newRow("empty member") << "btnComOpen."
                                  << "'\"x\"'"
                                  << "\"x\"";
    QTest::newRow("bare word") << "btnComOpen.Caption"
                               << "\"Open\""
                               << "Open";
    QTest::newRow("unbalanced quote") << "btnComOpen.Caption"
                                      << "'\"Open'"
                                      << "\"Open";
    QTest::newRow("text after the quote") << "btnComOpen.Caption"
                                          << "'\"a\" + \"b\"'"
                                          << "\"a\" + \"b\"";
    QTest::newRow("empty value") << "btnComOpen.Caption"
                                 << ""
                                 << "";
    // Escapes are left alone in the report: the handler gets the backslash and the n, not a line
    // break.
    QTest::newRow("escape kept in the reported value") << "btnComOpen.Caption"
                                                       << "a\\nb"
                                                       << "a\\nb";
    QTest::newRow("word to a number") << "Label1.Width"
                                      << "'\"abc\"'"
                                      << "\"abc\"";
    // Numbers are not rounded to fit an integer member.
    QTest::newRow("decimal to a number") << "Label1.Width"
                                         << "1.5"
                                         << "1.5";
    QTest::newRow("number to a truth value") << "Label1.Visible"
                                             << "1"
                                             << "1";
    QTest::newRow("zero font size") << "Label1.Font.Size"
                                    << "0"
                                    << "0";
    // 99999999999 fits a qint64 but not an int, whose maximum is 2147483647; it must be refused
    // rather than wrapped to another position.
    QTest::newRow("number beyond int") << "Label1.Left"
                                       << "99999999999"
                                       << "99999999999";
    // The list is not editable, so an unknown text cannot be shown; the selection must stay at
    // 9600.
    QTest::newRow("text not among the items") << "cbbChangeBate.Text"
                                              << "'\"300\"'"
                                              << "\"300\"";
    QTest::newRow("items of a button") << "btnComOpen.Items.Text"
                                       << "'\"a\"'"
                                       << "\"a\"";
    QTest::newRow("read-only property") << "seFullValue.Text"
                                        << "'\"12\"'"
                                        << "\"12\"";
    QTest::newRow("caption of a non-visual object") << "dlgOpen1.Caption"
                                                    << "'\"x\"'"
                                                    << "\"x\"";
}

void TestBindLanguage::failures()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, valueRead);
    writeDefault("[frmMain]\n" + key + "=" + value + "\n");
    auto m = manager();
    QList<QStringList> errors;
    m->setOnLanguageManageError([&](const QString& s, const QString& i, const QString& v) {
        errors.append({s, i, v});
    });
    TfrmTest w;
    m->BindLanguage(&w, "frmMain");
    // Comparing the whole list also catches a second report for the same entry.
    QCOMPARE(errors, (QList<QStringList>{{"frmMain", key, valueRead}}));
    // A refused entry must leave its target alone; these three probes cover the button, the
    // label's rectangle and the drop-down list that many rows aim at.
    QCOMPARE(probe(w, "prop:btnComOpen:text"), QString("design"));
    QCOMPARE(probe(w, "geom:Label1"), QString("1,2 30x40"));
    QCOMPARE(probe(w, "items:cbbChangeBate"), QString("9600|19200|38400 @0 9600"));
}

void TestBindLanguage::badEntriesBetweenGoodOnes()
{
    // Two bad entries stand between good ones, and a different section follows. The good ones must
    // still apply, and End must neither be applied nor reported.
    writeDefault("; English\n[frmMain]\n"
                 "btnComOpen.Caption='\"Open\"'\n"
                 "btnNowhere.Caption='\"Lost\\n\"'\n"
                 "Label1.Caption=Port\n"
                 "gbChangeBate.Caption='\"Baud\"'\n"
                 "[TComm]\nEnd=x\n");
    auto m = manager();
    TfrmTest w;
    m->BindLanguage(&w, "frmMain"); // without a handler failures pass silently
    QCOMPARE(probe(w, "prop:gbChangeBate:title"), QString("Baud"));
    QList<QStringList> errors;
    m->setOnLanguageManageError([&](const QString& s, const QString& i, const QString& v) {
        errors.append({s, i, v});
    });
    // A new window is needed: the first one already carries the texts, so it could not show what
    // the second binding did.
    TfrmTest w2;
    m->BindLanguage(&w2, "frmMain");
    // Reports come in file order, and the lost caption keeps its escape as a backslash and an n.
    QCOMPARE(errors, (QList<QStringList>{{"frmMain", "btnNowhere.Caption", "\"Lost\\n\""},
                                         {"frmMain", "Label1.Caption", "Port"}}));
    QCOMPARE(probe(w2, "prop:btnComOpen:text"), QString("Open"));
    QCOMPARE(probe(w2, "prop:Label1:text"), QString("design"));
    QCOMPARE(probe(w2, "prop:gbChangeBate:title"), QString("Baud"));
    // A control without an entry keeps its design text.
    QCOMPARE(probe(w2, "prop:chkOption:text"), QString("design"));
}

void TestBindLanguage::emptySectionUsesClassName()
{
    // Both sections set the same caption, so the text shown reveals which one was read. The bad
    // width makes the class section report an error too.
    writeDefault("[frmMain]\nbtnComOpen.Caption='\"by name\"'\n"
                 "[TfrmTest]\nbtnComOpen.Caption='\"by class\"'\nLabel1.Width=x\n");
    auto m = manager();
    QStringList sections;
    m->setOnLanguageManageError([&](const QString& s, const QString&, const QString&) { sections << s; });
    TfrmTest w;
    m->BindLanguage(&w, QString());
    QCOMPARE(probe(w, "prop:btnComOpen:text"), QString("by class"));
    // The handler is given the section actually used, not the empty name that was passed in.
    QCOMPARE(sections, QStringList{"TfrmTest"});
}

void TestBindLanguage::itemsReplacedWithoutChangeSignal()
{
    writeDefault("[frmMain]\ncbbWorkMode.Items.Text='\"N\\nF\\nC\"'\ncbbChangeBate.Text='\"19200\"'\n");
    auto m = manager();
    TfrmTest w;
    auto* modes = w.findChild<QComboBox*>("cbbWorkMode");
    auto* rates = w.findChild<QComboBox*>("cbbChangeBate");
    // The spies must exist before BindLanguage(), as they record only later signals. Both lists
    // really change: one goes from "b" to "F", the other from index 0 to 1.
    QSignalSpy modeIndex(modes, &QComboBox::currentIndexChanged);
    QSignalSpy modeText(modes, &QComboBox::currentTextChanged);
    QSignalSpy rateIndex(rates, &QComboBox::currentIndexChanged);
    m->BindLanguage(&w, "frmMain");
    QCOMPARE(probe(w, "items:cbbWorkMode"), QString("N|F|C @1 F"));
    QCOMPARE(rates->currentIndex(), 1);
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(modeIndex.count() + modeText.count() + rateIndex.count(), 0);
}

void TestBindLanguage::bindingReadsTheCurrentFile()
{
    writeDefault("[frmMain]\nbtnComOpen.Caption='\"One\"'\n");
    auto m = manager();
    TfrmTest w;
    m->BindLanguage(&w, "frmMain");
    QCOMPARE(probe(w, "prop:btnComOpen:text"), QString("One"));
    writeDefault("[frmMain]\nbtnComOpen.Caption='\"Two\"'\n");
    // Rewriting the file does not touch a window that is already bound.
    QCOMPARE(probe(w, "prop:btnComOpen:text"), QString("One"));
    // The same manager is used without setting the language again, so the binding must read the
    // file anew rather than reuse what it read the first time.
    m->BindLanguage(&w, "frmMain");
    QCOMPARE(probe(w, "prop:btnComOpen:text"), QString("Two"));
}

// Widgets need an application object, which this macro creates, unlike the appless one.
QTEST_MAIN(TestBindLanguage)
#include "tst_bindlanguage.moc"
