// The shipped English language file against the real window (offscreen, with the scripted
// library): every control the file names is there, of the kind its entries assume, and
// takes them; every caption of the window has an English text; and the status, extras and
// service texts are all translated.
#include "CalibrationTexts.h"
#include "DoubleFixture.h"
#include "ExtrasTexts.h"
#include "IniProfileReader.h"
#include "MyComLanguageManage.h"
#include "ServiceTexts.h"
#include "uLangDefine.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>

namespace {

const QString kLanguageDir = QStringLiteral(VEYRA_SOURCE_DIR "/lang/");
const QString kEnglish = kLanguageDir + QStringLiteral("english.lng");
const QString kSection = QStringLiteral("frmMain");

enum class Kind { Window, Page, Button, CheckBox, Label, Group, List, OpenDialog, Other };

QTabWidget* tabsOfPage(const QWidget* page)
{
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(const_cast<QWidget*>(page)) >= 0 ? tabs : nullptr;
}

Kind kindOf(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget)
        return object->metaObject()->indexOfProperty("Filter") >= 0 ? Kind::OpenDialog : Kind::Other;
    if (widget->isWindow())
        return Kind::Window;
    if (tabsOfPage(widget))
        return Kind::Page;
    if (qobject_cast<const QCheckBox*>(widget))
        return Kind::CheckBox;
    if (qobject_cast<const QAbstractButton*>(widget))
        return Kind::Button;
    if (qobject_cast<const QLabel*>(widget))
        return Kind::Label;
    if (qobject_cast<const QGroupBox*>(widget))
        return Kind::Group;
    if (qobject_cast<const QComboBox*>(widget))
        return Kind::List;
    return Kind::Other;
}

// Whether a control of `kind` has the member an entry names.
bool hasMember(Kind kind, const QString& member)
{
    if (member == QLatin1String("Caption"))
        return kind == Kind::Window || kind == Kind::Page || kind == Kind::Button || kind == Kind::CheckBox ||
               kind == Kind::Label || kind == Kind::Group;
    if (member == QLatin1String("Items.Text"))
        return kind == Kind::List;
    if (member == QLatin1String("Filter"))
        return kind == Kind::OpenDialog;
    if (QStringList{"Left", "Top", "Width", "Height"}.contains(member))
        return kind != Kind::OpenDialog && kind != Kind::Other && kind != Kind::Window;
    return false;
}

// What a person reads as the control's caption; a list's items joined by '|'.
QString captionOf(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    switch (kindOf(object)) {
    case Kind::Window:
        return widget->windowTitle();
    case Kind::Page: {
        const QTabWidget* tabs = tabsOfPage(widget);
        return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(widget)));
    }
    case Kind::Button:
    case Kind::CheckBox:
        return static_cast<const QAbstractButton*>(widget)->text();
    case Kind::Label:
        return static_cast<const QLabel*>(widget)->text();
    case Kind::Group:
        return static_cast<const QGroupBox*>(widget)->title();
    case Kind::List: {
        const auto* list = static_cast<const QComboBox*>(widget);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    case Kind::OpenDialog:
        return object->property("Filter").toString();
    case Kind::Other:
        break;
    }
    return {};
}

// The width the style leaves a button's caption or a list's item inside the control's
// frame, mark or arrow; 0 for the other controls (labels and groups take what they need).
int roomFor(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    QStyle* style = widget ? widget->style() : nullptr;
    switch (kindOf(object)) {
    case Kind::Button:
    case Kind::CheckBox: {
        QStyleOptionButton option;
        option.initFrom(widget);
        const auto contents =
            kindOf(object) == Kind::Button ? QStyle::SE_PushButtonContents : QStyle::SE_CheckBoxContents;
        return style->subElementRect(contents, &option, widget).width();
    }
    case Kind::List: {
        QStyleOptionComboBox option;
        option.initFrom(widget);
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, widget)
            .width();
    }
    default:
        return 0;
    }
}

bool hasChinese(const QString& s)
{
    for (QChar c : s)
        if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

struct Entry {
    QString control; // empty: the window itself
    QString member;
};

Entry entryOf(const QString& key)
{
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    return dot < 0 ? Entry{QString(), key} : Entry{key.left(dot), key.mid(dot + 1)};
}

} // namespace

class TestEnglishLanguageFile : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmMain> m_window;
    QHash<QString, QString> m_design; // every captioned control's caption before the file applied
    QStringList m_failed;             // entries the window did not take
    TMyLanguageManage m_manager;      // the file's single texts, looked up as the window does

    QObject* named(const QString& control) const
    {
        if (control.isEmpty() || control == m_window->objectName())
            return m_window.get();
        return m_window->findChild<QObject*>(control);
    }

    static QList<i18n::IniEntry> windowEntries()
    {
        return i18n::IniProfileReader(kEnglish).readSection(kSection);
    }

  private slots:
    void initTestCase();
    void entriesNameControlsOfTheirKind_data();
    void entriesNameControlsOfTheirKind();
    void everyCaptionHasAnEnglishText_data();
    void everyCaptionHasAnEnglishText();
    void englishTextsFitTheirControls_data();
    void englishTextsFitTheirControls();
    void statusMessages_data();
    void statusMessages();
    void extrasTexts_data();
    void extrasTexts();
    void serviceTexts_data();
    void serviceTexts();
    void sectionTexts_data();
    void sectionTexts();
};

void TestEnglishLanguageFile::initTestCase()
{
    m_window = newShownWindow();
    QList<QObject*> objects = m_window->findChildren<QObject*>();
    objects << m_window.get();
    for (QObject* object : objects)
        if (kindOf(object) != Kind::Other && !object->objectName().isEmpty())
            m_design.insert(object->objectName(), captionOf(object));

    TMyLanguageManage* manager = m_window->languageManager();
    manager->setOnLanguageManageError(
        [this](const QString&, const QString& key, const QString&) { m_failed << key; });
    manager->setLanguageFilesDir(kLanguageDir);
    manager->setLanguageName(QStringLiteral("english"));
    QCOMPARE(manager->languageName(), QStringLiteral("english"));
    manager->BindLanguage(m_window.get(), kSection);
    QVERIFY(!windowEntries().isEmpty());

    m_manager.setLanguageFilesDir(kLanguageDir);
    m_manager.setLanguageName(QStringLiteral("english"));
    QCOMPARE(m_manager.languageName(), QStringLiteral("english"));
}

void TestEnglishLanguageFile::entriesNameControlsOfTheirKind_data()
{
    QTest::addColumn<QString>("key");
    for (const i18n::IniEntry& entry : windowEntries())
        QTest::newRow(qPrintable(entry.key)) << entry.key;
}

// Each entry names a control of the window that has the member it sets, and the window
// took it; what it captions reads in English.
void TestEnglishLanguageFile::entriesNameControlsOfTheirKind()
{
    QFETCH(QString, key);
    const Entry entry = entryOf(key);
    QObject* object = named(entry.control);
    QVERIFY2(object, qPrintable(QStringLiteral("the window has no %1").arg(entry.control)));
    QVERIFY2(hasMember(kindOf(object), entry.member),
             qPrintable(QStringLiteral("%1 is a %2").arg(entry.control, object->metaObject()->className())));
    QVERIFY2(!m_failed.contains(key), qPrintable(key));
    if (entry.member == QLatin1String("Filter"))
        QCOMPARE(captionOf(object), QStringLiteral("programme file(*.hex;*.bin)|*.hex;*.bin"));
    if (entry.member != QLatin1String("Caption") && entry.member != QLatin1String("Items.Text"))
        return;
    const QString shown = captionOf(object);
    QVERIFY2(!shown.trimmed().isEmpty() && !hasChinese(shown), qPrintable(shown));
    // Items are sent by their positions: a list keeps its length.
    if (entry.member == QLatin1String("Items.Text"))
        QCOMPARE(shown.count(QLatin1Char('|')), m_design.value(entry.control).count(QLatin1Char('|')));
    if (entry.control.isEmpty())
        QVERIFY(shown.endsWith(QStringLiteral("v1.009")));
}

void TestEnglishLanguageFile::everyCaptionHasAnEnglishText_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("design");
    for (auto it = m_design.cbegin(); it != m_design.cend(); ++it) {
        // The gravity lists hold place names of the built-in table; a factory value's unit comes
        // from the same fixed table as the unit list.
        if (it.key().startsWith(QLatin1String("cbAdJust")) ||
            it.key().startsWith(QLatin1String("lblFactory")))
            continue;
        if (hasChinese(it.value()))
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }
}

// Every caption the window shows in Chinese has its English entry, and shows it.
void TestEnglishLanguageFile::everyCaptionHasAnEnglishText()
{
    QFETCH(QString, control);
    QFETCH(QString, design);
    QObject* object = named(control);
    QVERIFY(object);
    const QString member =
        kindOf(object) == Kind::List ? QStringLiteral("Items.Text") : QStringLiteral("Caption");
    const QString key = object == m_window.get() ? member : control + QLatin1Char('.') + member;
    QStringList keys;
    for (const i18n::IniEntry& entry : windowEntries())
        keys << entry.key;
    QVERIFY2(keys.contains(key), qPrintable(QStringLiteral("no %1 for \"%2\"").arg(key, design)));
    QVERIFY2(!hasChinese(captionOf(object)), qPrintable(captionOf(object)));
}

void TestEnglishLanguageFile::englishTextsFitTheirControls_data()
{
    QTest::addColumn<QString>("control");
    for (const i18n::IniEntry& entry : windowEntries()) {
        const Entry e = entryOf(entry.key);
        if (e.member == QLatin1String("Caption") || e.member == QLatin1String("Items.Text"))
            if (QObject* object = named(e.control); object && roomFor(object) > 0)
                QTest::newRow(qPrintable(entry.key)) << e.control;
    }
}

// A button's caption and a list's longest item, in English, are not cut off: they take the
// window's own font and the room the design gives them.
void TestEnglishLanguageFile::englishTextsFitTheirControls()
{
    QFETCH(QString, control);
    const auto* widget = qobject_cast<const QWidget*>(named(control));
    QVERIFY(widget);
    const QStringList lines = captionOf(widget).split(QLatin1Char('|'));
    int widest = 0;
    for (const QString& line : lines)
        widest =
            std::max(widest, widget->fontMetrics().horizontalAdvance(QString(line).remove(QLatin1Char('&'))));
    QVERIFY2(widest <= roomFor(widget), qPrintable(QStringLiteral("\"%1\" takes %2 px of %3")
                                                       .arg(lines.join(QLatin1Char('|')))
                                                       .arg(widest)
                                                       .arg(roomFor(widget))));
}

void TestEnglishLanguageFile::statusMessages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("trailingBlanks"); // as the built-in default has them
    const std::pair<const QString*, int> rows[] = {{&uLangDefine::End, 0},
                                                   {&uLangDefine::FileError, 0},
                                                   {&uLangDefine::NetMode, 2},
                                                   {&uLangDefine::TareMode, 2},
                                                   {&uLangDefine::PreTare, 2},
                                                   {&uLangDefine::ZeroError, 2},
                                                   {&uLangDefine::Stable, 2},
                                                   {&uLangDefine::unStable, 2},
                                                   {&uLangDefine::Zero, 1},
                                                   {&uLangDefine::unZero, 1},
                                                   {&uLangDefine::FactoryMode, 0},
                                                   {&uLangDefine::CheckMode, 0},
                                                   {&uLangDefine::OverFlow, 0},
                                                   {&uLangDefine::unOverFlow, 0},
                                                   {&uLangDefine::LessRange, 0},
                                                   {&uLangDefine::MoreRange, 0},
                                                   {&uLangDefine::Hardunlock, 0},
                                                   {&uLangDefine::Hardlock, 0},
                                                   {&uLangDefine::Softunlock, 0},
                                                   {&uLangDefine::Softlock, 0},
                                                   {&uLangDefine::PowerUnZero, 0},
                                                   {&uLangDefine::PowerZero, 0},
                                                   {&uLangDefine::NoReports, 0},
                                                   {&uLangDefine::LinkLost, 0},
                                                   {&uLangDefine::PortClosed, 0},
                                                   {&uLangDefine::PortNotOpen, 0},
                                                   {&uLangDefine::WeightAreaKeys, 0},
                                                   {&uLangDefine::CloseDuringDownload, 0},
                                                   {&uLangDefine::PathNotInCodePage, 1},
                                                   {&uLangDefine::PortNotFound, 0},
                                                   {&uLangDefine::PortInUse, 0},
                                                   {&uLangDefine::PortDenied, 0},
                                                   {&uLangDefine::NotSerialPort, 0},
                                                   {&uLangDefine::PortOpenFailed, 0},
                                                   {&uLangDefine::UpgradeModeHint, 0}};
    for (const auto& [key, blanks] : rows)
        QTest::newRow(qPrintable(*key)) << *key << blanks;
}

// Every message is translated and keeps the blanks that separate the parts
// of the composed status line.
void TestEnglishLanguageFile::statusMessages()
{
    QFETCH(QString, key);
    QFETCH(int, trailingBlanks);
    const QString text = m_manager.GetValue("TComm", key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    const QString core = text.trimmed();
    QVERIFY(!core.isEmpty());
    QCOMPARE(text, core + QString(trailingBlanks, u' '));
}

void TestEnglishLanguageFile::extrasTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    for (const ExtrasText& text : ExtrasTexts::kAll)
        QTest::newRow(qPrintable(text.key())) << text.key() << text.fallback();
}

// Every text of the trend, the recording and their menu is translated and
// keeps the places where numbers and names are filled in.
void TestEnglishLanguageFile::extrasTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultText);
    const QString text = m_manager.GetValue(ExtrasTexts::kSection, key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    QVERIFY(!text.trimmed().isEmpty());
    for (const QString& place : {QStringLiteral("%1"), QStringLiteral("%2")})
        QCOMPARE(text.count(place), defaultText.count(place));
}

void TestEnglishLanguageFile::serviceTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    for (const ExtrasText& text : ServiceTexts::kAll)
        QTest::newRow(qPrintable(text.key())) << text.key() << text.fallback();
}

// Every text of reading the module in, backup, restore and the record is translated and
// keeps the places where values are filled in.
void TestEnglishLanguageFile::serviceTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultText);
    const QString text = m_manager.GetValue(ServiceTexts::kSection, key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    QVERIFY(!text.trimmed().isEmpty());
    for (const QString& place : {QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3")})
        QCOMPARE(text.count(place), defaultText.count(place));
}

// The sections of texts added since: a row for each text, with its section.
void TestEnglishLanguageFile::sectionTexts_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    for (const ExtrasText& text : CalibrationTexts::kAll)
        QTest::newRow(qPrintable(CalibrationTexts::kSection + QLatin1Char('.') + text.key()))
            << CalibrationTexts::kSection << text.key() << text.fallback();
}

// Every text is translated and keeps the places where values are filled in.
void TestEnglishLanguageFile::sectionTexts()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, defaultText);
    const QString text = m_manager.GetValue(section, key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    QVERIFY(!text.trimmed().isEmpty());
    for (const QString& place :
         {QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("%4")})
        QCOMPARE(text.count(place), defaultText.count(place));
}

QTEST_MAIN(TestEnglishLanguageFile)
#include "tst_englishlng.moc"
