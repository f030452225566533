// The module's settings in the window, against the test double: read into the settings
// page without a change handler or a send, read on open when asked, backed up, and
// restored after the dialogs have shown what will change and whose backup it is, with
// the service record beside the tool's settings.
#include "BackupFiles.h"
#include "DoubleFixture.h"
#include "ModuleBackup.h"
#include "ScriptedModule.h"
#include "ServiceRecordLines.h"
#include "TSpinEdit.h"
#include "ToolSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

using veyradouble::Call;

namespace {

// The pair of number and caption in which a backup and the service record keep a choice. Tests
// compare the whole object, so a right number beside a wrong caption fails too.
QJsonObject item(int value, const QString& text)
{
    return {{"value", value}, {"text", text}};
}

// A backup file of `m`, as veyractl and the window write it.
QString backupFileOf(const QTemporaryDir& dir, const ModuleValues& m)
{
    // The callers share the one name b.json, so each test writes its own content just before it
    // restores, and a path from an earlier test does not keep its old content.
    return writeBackup(dir.filePath("b.json"), backupJson(m));
}

// The status records a restore reads: its plan's, and the unprotected state's before and
// after the changes it records.
constexpr int kRestoreStatusReads = 3;

// Module commands sent, each as code and value; reads marked by their reply area.
QStringList sent()
{
    QStringList commands;
    // A line is the code as eight hexadecimal digits, then the first number sent, then " read" if
    // the call had a reply area: "50070000 0 read" is a read, "30020000 2" a change. Other library
    // calls, such as Tamo_Open, are left out.
    for (const Call& call : doubleRecorder().calls())
        if (call.name == "Tamo_ModuleSend")
            commands << QStringLiteral("%1 %2%3")
                            .arg(call.code, 8, 16, QLatin1Char('0'))
                            .arg(call.ints.at(0))
                            .arg(call.hasReply ? " read" : "");
    return commands;
}

// Tells changes from reads by the suffix that sent() adds, so the two must agree on it. The order
// is kept, and an empty list means that the module was asked at most, but not altered.
QStringList changesSent()
{
    QStringList changes;
    for (const QString& command : sent())
        if (!command.endsWith(" read"))
            changes << command;
    return changes;
}

// Gives the text a user sees, whatever kind of control holds it. qobject_cast yields null for a
// null pointer as well as for another type, so a misspelt name and an unsupported control both end
// in qFatal(), which aborts the test program.
QString shown(QWidget* w, const char* name)
{
    QWidget* control = w->findChild<QWidget*>(QLatin1String(name));
    if (auto* list = qobject_cast<QComboBox*>(control))
        return list->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* number = qobject_cast<TSpinEdit*>(control))
        return number->text();
    qFatal("no shown value for %s", name);
}

QStringList items(const QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Answers the dialogs that open, one after another, by clicking the named button of each,
// and notes what each showed: a message box's text, the restore dialog's rows.
class DialogAnswers {
  public:
    // restoreFrom() returns only after its dialogs are answered, so the test cannot click between
    // the lines of its own code. The timer does it from within the event loop the dialog runs. The
    // object must therefore exist before the call and outlive it.
    explicit DialogAnswers(QStringList buttons) : m_buttons(std::move(buttons))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answer(); });
        m_poll.start(10);
    }
    QStringList seen;           // "dlgRestore" or "dlgOtherModule", in order
    QString boxText;            // the last message box's text
    QStringList rows;           // the restore dialog's rows, "setting|from|to"
    QStringList callsWhenShown; // what was sent before the first dialog

  private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // The poll runs every 10 ms and may meet a dialog it has already answered, which must not
        // use up the next answer. As a QPointer, m_answered turns null when that dialog is
        // deleted, so a new dialog at the same address is not taken for the old one. Without
        // answers left, a dialog is not touched.
        if (!modal || !modal->isVisible() || modal == m_answered || m_buttons.isEmpty())
            return;
        m_answered = modal;
        // Taken once, before the first click, so that a test can show what had been sent before
        // the user decided anything.
        if (seen.isEmpty())
            callsWhenShown = sent();
        seen << modal->objectName();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxText = box->text();
        if (auto* list = modal->findChild<QTreeWidget*>(QStringLiteral("lvRestoreChanges")))
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = list->topLevelItem(i);
                rows << row->text(0) + '|' + row->text(1) + '|' + row->text(2);
            }
        // Comes last because the click ends the dialog, whose text and rows have to be read before
        // that. Each dialog uses up one button name, in the order given to the constructor.
        modal->findChild<QPushButton*>(m_buttons.takeFirst())->click();
    }

    QStringList m_buttons;
    QTimer m_poll;
    QPointer<QWidget> m_answered;
};

// The record beside the tool's settings.
QList<QJsonObject> recordLines()
{
    // Reads the file anew on each call, so it can also be used while changes are still being sent.
    // A file that does not exist yet counts as no lines.
    return recordLines(ToolSettings::serviceRecordPath());
}

// The window with the link open on COM2 at 115200, as after "打开"; the double's record
// starts after it.
std::unique_ptr<TfrmMain> openedWindow()
{
    auto w = newShownWindow();
    QTest::mouseClick(control<QPushButton>(w.get(), "btnComOpen"), Qt::LeftButton);
    // Opening the link sends a status read of its own. Dropping it from the record and emptying
    // the log lets the tests compare complete lists that begin with their own first action. Tests
    // script the module's replies after this point.
    doubleRecorder().reset();
    control<QPlainTextEdit>(w.get(), "mmoLog")->clear();
    return w;
}

// From the module's non-default values back to the defaults: entering, work mode, wind level,
// region, gravity cleared, full scale and its magnitude, precision, leaving.
const QString kRestoreSteps =
    QStringLiteral("60000000 0|60020000 0|30020000 0|30030000 0|40090000 0|40000000 15|"
                   "40010000 4|40020000 5|60010000 0");

} // namespace

// Runs the window's reading, backup, restore and recording against a scripted module. A case
// usually opens the link, scripts what the module will answer, then clicks a button or calls
// restoreFrom(), and compares up to three traces: the commands sent, the log lines and the lines
// of the service record. The replies must be scripted before the action, since it runs through in
// one go. Between cases init() removes the settings folder and resets the double, so neither a
// setting nor a record line carries over.
class TestModuleSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_config; // XDG_CONFIG_HOME: the tool's settings file and service record
    // Kept apart from m_config because init() deletes the settings folder before each case. Files
    // here stay until the whole run ends, so a test that needs a fresh target has to remove it
    // first.
    QTemporaryDir m_files;

  private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        // Must come before anything asks for the settings folder. It points the tool at a
        // temporary folder; without it the tests would read the user's own settings, and init()
        // would delete them.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        doubleRecorder();
    }

    void init()
    {
        // Also succeeds when the folder does not exist, as before the first case. It clears away
        // the folder that two of the cases put in the place of the record file.
        QVERIFY(QDir(ToolSettings::folder()).removeRecursively());
        doubleRecorder().reset();
    }

    void newControlsAreNamedByTheirCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("read") << "btnReadModule"
                              << "读取模块设置";
        QTest::newRow("read on open") << "chkReadOnOpen"
                                      << "打开时读取";
        QTest::newRow("backup") << "btnBackup"
                                << "备份…";
        QTest::newRow("restore") << "btnRestore"
                                 << "恢复…";
    }

    // On the page as designed, clear of every control the design places, named for a screen
    // reader by the caption a language file may change.
    void newControlsAreNamedByTheirCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        auto w = newShownWindow();
        auto* page = control<QGroupBox>(w.get(), "GroupBox3");
        auto* button = page->findChild<QAbstractButton*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QVERIFY(page->rect().contains(button->geometry())); // within the 520 pixels shown at start
        // Only direct children are compared, because their geometries share one coordinate system.
        // Hidden siblings are in the list too, so a new control may not lie where a hidden one
        // would appear later.
        for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(other == button || !other->geometry().intersects(button->geometry()),
                     qPrintable(other->objectName()));
        QCOMPARE(control<QWidget>(w.get(), "grbWorkMode")->geometry(), QRect(47, 35, 229, 75));
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), caption);
        // Changing the caption after the name has been asked for once shows that the accessible
        // name follows the caption and is not a copy fixed when the page was built.
        button->setText(QStringLiteral("Renamed"));
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                 QStringLiteral("Renamed"));
    }

    // The page shows the module's values; only reads are sent, no control raises its
    // change signal, and the learning buttons keep their captions.
    void readInShowsTheModulesValues()
    {
        auto w = openedWindow();
        // The spies are set up after opening and before the read. Their counts must still be 0 at
        // the end: filling the page must not look like a user's edit, which a change handler would
        // react to.
        QSignalSpy workModeChanged(control<QComboBox>(w.get(), "cbbWorkMode"),
                                   &QComboBox::currentIndexChanged);
        QSignalSpy fullValueChanged(control<TSpinEdit>(w.get(), "seFullValue"), &TSpinEdit::Change);
        scriptReadIn(nonDefaultModule());
        QTest::mouseClick(control<QPushButton>(w.get(), "btnReadModule"), Qt::LeftButton);

        // The five reads fetch work mode, wind level, region, gravity and status, in that order.
        // The failing-read test below counts its rows by the same order, so a change here has to
        // be made there as well.
        QCOMPARE(sent(), (QStringList{"50070000 0 read", "50010000 0 read", "50000000 0 read",
                                      "50080000 0 read", "50020000 0 read"}));
        QCOMPARE(logLines(w.get()),
                 (QStringList{"设定工作模式: 检定", "设定抗风等级: 2", "设定地区信息: 巴西", "较准地: 9.7887",
                              "使用地: 9.8015", "满量程设置: 30 10kg", "精度设置: 2量程超高精度"}));
        // Numbers become captions on the way: full-scale type 5 shows as 10kg and precision 3 as
        // 2量程超高精度. Gravity is held in millionths, so 9788700 appears as 9.7887 and 9801500 as
        // 9.8015.
        const std::pair<const char*, const char*> expected[] = {
            {"cbbWorkMode", "检定"}, {"cbbWindLevel", "2"},   {"cbbCountry", "巴西"},
            {"seFullValue", "30"},   {"cbbFullType", "10kg"}, {"cbbSetSolution", "2量程超高精度"},
            {"cbAdJustJZ", "福建"},  {"cbAdJustJZ1", "厦门"}, {"edAdJustJZ", "9.7887"},
            {"cbAdJustSY", "北京"},  {"cbAdJustSY1", "北京"}, {"edAdJustSY", "9.8015"}};
        for (const auto& [name, value] : expected)
            QCOMPARE(shown(w.get(), name), QString::fromUtf8(value));
        // The city list follows the province that was read. For 北京 it holds that single city, so
        // entries of a province shown before must be gone.
        QCOMPARE(items(control<QComboBox>(w.get(), "cbAdJustSY1")), QStringList{"北京"});
        QCOMPARE(control<QComboBox>(w.get(), "cbAdJustSY")->accessibleDescription(), QStringLiteral("北京"));
        QCOMPARE(workModeChanged.count(), 0);
        QCOMPARE(fullValueChanged.count(), 0);
        QCOMPARE(control<QPushButton>(w.get(), "btnStudy1")->text(), QStringLiteral("称重学习(5)"));

        // What the page now holds is what its buttons send.
        doubleRecorder().reset();
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetWindLevel"), Qt::LeftButton);
        QCOMPARE(changesSent(), QStringList{"30020000 2"});
    }

    void aReadThatFailsLeavesItsControls_data()
    {
        QTest::addColumn<int>("failing"); // which of the five reads, in their order
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("left"); // controls that keep their start-up value
        QTest::newRow("work mode") << 0 << QStringList{"设定工作模式: Fail!"} << QStringList{"cbbWorkMode"};
        QTest::newRow("wind level") << 1 << QStringList{"设定抗风等级: Fail!"} << QStringList{"cbbWindLevel"};
        QTest::newRow("region") << 2 << QStringList{"设定地区信息: Fail!"} << QStringList{"cbbCountry"};
        // One read brings both places, so its failure gives two log lines and leaves six controls
        // alone. The status read likewise stands for the full scale and the precision together.
        QTest::newRow("gravity") << 3 << QStringList{"较准地: Fail!", "使用地: Fail!"}
                                 << QStringList{"cbAdJustJZ", "cbAdJustJZ1", "edAdJustJZ",
                                                "cbAdJustSY", "cbAdJustSY1", "edAdJustSY"};
        QTest::newRow("status") << 4 << QStringList{"满量程设置: Fail!", "精度设置: Fail!"}
                                << QStringList{"seFullValue", "cbbFullType", "cbbSetSolution"};
    }

    void aReadThatFailsLeavesItsControls()
    {
        QFETCH(int, failing);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, left);
        auto w = openedWindow();
        QHash<QString, QString> before;
        for (const char* name :
             {"cbbWorkMode", "cbbWindLevel", "cbbCountry", "cbAdJustJZ", "cbAdJustJZ1", "edAdJustJZ",
              "cbAdJustSY", "cbAdJustSY1", "edAdJustSY", "seFullValue", "cbbFullType", "cbbSetSolution"})
            before[name] = shown(w.get(), name);
        // Each value has to differ from what the page shows at start. The last loop tells a filled
        // control from one left alone by comparing texts, and an equal value would look like a
        // read that had not arrived.
        scriptReadIn(ModuleValues{.workMode = 1,
                                  .windLevel = 3,
                                  .region = 5,
                                  .fullValue = 40,
                                  .fullType = 6,
                                  .precision = 9,
                                  .gravityCalibration = 9801500,
                                  .gravityUse = 9806600});
        // Scripted results queue up, one for each command. With failing = 3, three results let
        // work mode, wind level and region through, and the next one makes the fourth read,
        // gravity, time out.
        for (int i = 0; i < failing; ++i)
            doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnReadModule"), Qt::LeftButton);

        QCOMPARE(sent().size(), 5); // each read asked once; the others go on
        for (const QString& line : lines)
            QVERIFY2(logLines(w.get()).contains(line), qPrintable(line));
        // The count does not depend on which read fails: one line each for work mode, wind level
        // and region, two for gravity and two for the status read make seven. A failed read writes
        // its lines too.
        QCOMPARE(logLines(w.get()).size(), 7);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString now = shown(w.get(), it.key().toLatin1().constData());
            // Checks both directions at once: a control in the list must still show its old text,
            // and one outside the list must show a new one.
            QVERIFY2((now == it.value()) == left.contains(it.key()), qPrintable(it.key() + ": " + now));
        }
    }

    void gravityRows_data()
    {
        // The number is g in millionths: 9801500 shows as 9.8015, and 9800123 keeps all its digits
        // as 9.800123. Zero stands for no gravity set and leaves the province, the city and the
        // edit empty.
        QTest::addColumn<int>("calibration");
        QTest::addColumn<QStringList>("before"); // province and city chosen first; empty: as started
        QTest::addColumn<QStringList>("row");    // province, city and edit after the read
        QTest::addColumn<QString>("line");
        QTest::newRow("one place") << 9801500 << QStringList{} << QStringList{"北京", "北京", "9.8015"}
                                   << "较准地: 9.8015";
        QTest::newRow("three places: the first")
            << 9806600 << QStringList{} << QStringList{"黑龙江", "哈尔滨", "9.8066"} << "较准地: 9.8066";
        QTest::newRow("three places: the one shown stays")
            << 9806600 << QStringList{"内蒙", "呼和浩特"} << QStringList{"内蒙", "呼和浩特", "9.8066"}
            << "较准地: 9.8066";
        // A place shown beside another g would say what the module does not hold.
        QTest::newRow("no place: none chosen")
            << 9800123 << QStringList{"湖南", "岳阳"} << QStringList{"", "", "9.800123"}
            << "较准地: 9.800123（表中没有此值，不选省市）";
        // No g at all: nothing that "设定" could send by mistake.
        QTest::newRow("cleared: nothing shown")
            << 0 << QStringList{} << QStringList{"", "", ""} << "较准地: 未设定";
    }

    // Only an exact g names a province and city; the edit shows the module's g.
    void gravityRows()
    {
        QFETCH(int, calibration);
        QFETCH(QStringList, before);
        QFETCH(QStringList, row);
        QFETCH(QString, line);
        auto w = openedWindow();
        auto* provinces = control<QComboBox>(w.get(), "cbAdJustJZ");
        auto* cities = control<QComboBox>(w.get(), "cbAdJustJZ1");
        if (!before.isEmpty()) {
            provinces->setCurrentIndex(provinces->findText(before[0]));
            // The handlers are called by hand so that the page follows the choice as it would for
            // a user. The first fills the city list for the province, so the city can be looked up
            // only after it has run.
            w->cbAdJustJZChange();
            cities->setCurrentIndex(cities->findText(before[1]));
            w->cbAdJustJZ1Change();
        }
        ModuleValues module;
        module.gravityCalibration = calibration;
        module.gravityUse = 9788700;
        scriptReadIn(module);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnReadModule"), Qt::LeftButton);
        QCOMPARE((QStringList{provinces->currentText(), cities->currentText(), shown(w.get(), "edAdJustJZ")}),
                 row);
        QVERIFY2(logLines(w.get()).contains(line), qPrintable(logLines(w.get()).join('\n')));
        // Without a matching place the city list is empty altogether, so no city can be picked for
        // a province that is not chosen. Otherwise the city read must be one of the listed
        // entries.
        QVERIFY(row[1].isEmpty() ? cities->count() == 0 : items(cities).contains(row[1]));
        // The placeholder is set in every row, but Qt paints it only while the edit is empty. The
        // user therefore sees it just when the module holds no gravity.
        QCOMPARE(control<QLineEdit>(w.get(), "edAdJustJZ")->placeholderText(), QStringLiteral("未设定"));
        QCOMPARE(changesSent(), QStringList{});
    }

    void valuesOutsideTheListsLeaveTheirControls()
    {
        auto w = openedWindow();
        ModuleValues module = nonDefaultModule();
        // None of the three numbers has an entry in its list. The page then keeps its start-up
        // choice, and the log gives the bare number with a note instead of a caption. The rest of
        // the module's values stay valid, so one unknown value does not spoil the whole read.
        module.fullType = 9;
        module.precision = 12;
        module.region = 6;
        scriptReadIn(module);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnReadModule"), Qt::LeftButton);
        const QStringList lines = logLines(w.get());
        QVERIFY(lines.contains("设定地区信息: 6（不在列表中，未改）"));
        QVERIFY(lines.contains("满量程设置: 30 9（不在列表中，未改）"));
        QVERIFY(lines.contains("精度设置: 12（不在列表中，未改）"));
        QCOMPARE(shown(w.get(), "cbbCountry"), QStringLiteral("中国"));
        QCOMPARE(shown(w.get(), "seFullValue"), QStringLiteral("15")); // the count waits for its magnitude
        QCOMPARE(shown(w.get(), "cbbFullType"), QStringLiteral("1kg(默认)"));
        QCOMPARE(shown(w.get(), "cbbSetSolution"), QStringLiteral("2量程中精度"));
    }

    void readOnOpen_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("opens");
        QTest::newRow("not checked: the status read alone") << false << true;
        QTest::newRow("checked: the settings read after it") << true << true;
        QTest::newRow("checked, the open fails: nothing read") << true << false;
    }

    // The check box is remembered in the settings file, and a later window reads on open.
    void readOnOpen()
    {
        QFETCH(bool, checked);
        QFETCH(bool, opens);
        {
            // The block destroys the first window before the second is built, so the second can
            // know the choice only from the settings file.
            auto first = newShownWindow();
            auto* box = control<QCheckBox>(first.get(), "chkReadOnOpen");
            QVERIFY(!box->isChecked()); // off until asked for
            if (checked)
                QTest::mouseClick(box, Qt::LeftButton);
        }
        QSettings file(QDir(ToolSettings::folder()).filePath("VeyraTool.ini"), QSettings::IniFormat);
        // The default of false covers the row in which the box was not clicked and the file may
        // hold no such entry.
        QCOMPARE(file.value("ModuleSettings/ReadOnOpen", false).toBool(), checked);

        auto w = newShownWindow();
        QCOMPARE(control<QCheckBox>(w.get(), "chkReadOnOpen")->isChecked(), checked);
        // A checked box alone starts no read when the window appears; the read waits until the
        // link is opened.
        QVERIFY(doubleRecorder().calls().empty());
        if (!opens)
            doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_NOT_FOUND);
        scriptReadIn(nonDefaultModule());
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComOpen"), Qt::LeftButton);
        const QStringList reads = sent();
        const bool readIn = checked && opens;
        // Six commands are the status read of the open itself plus the five of the settings. An
        // open without the option sends just the first, and a failed open sends none.
        QCOMPARE(reads.size(), opens ? (readIn ? 6 : 1) : 0);
        if (opens)
            QCOMPARE(reads.first(), QStringLiteral("50020000 0 read")); // the open's own status read
        QCOMPARE(shown(w.get(), "cbbWindLevel"), readIn ? QStringLiteral("2") : QStringLiteral("0"));
    }

    void backupWritesWhatTheReadsFound()
    {
        auto w = openedWindow();
        ModuleValues module = nonDefaultModule();
        scriptModuleState(module, kRestoreStatusReads);
        const QString path = m_files.filePath("backup.json");
        QFile::remove(path);
        // The click on btnBackup opens a modal file dialog and does not return until it closes, so
        // the name has to be entered from a timer that runs in the dialog's event loop. The edit
        // is found by the object name that Qt's own dialog, as opposed to a native one, gives it.
        auto* poll = new QTimer(w.get());
        connect(poll, &QTimer::timeout, [poll, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the key is sent, so that a further tick cannot type into the dialog a
            // second time while it closes.
            poll->stop();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll->start(10);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnBackup"), Qt::LeftButton);

        QCOMPARE(changesSent(), QStringList{});
        QCOMPARE(logLines(w.get()),
                 QStringList{QStringLiteral("备份: %1: OK!").arg(QDir::toNativeSeparators(path))});
        const BackupRead read = readBackupFile(path);
        QVERIFY2(read.backup, qPrintable(read.problem));
        QCOMPARE(read.backup->formatVersion, kBackupFormatVersion);
        QCOMPARE(read.backup->settings.fullValue, 30);
        QCOMPARE(read.backup->settings.fullType, 5);
        QCOMPARE(read.backup->settings.precision, 3);
        QCOMPARE(read.backup->settings.windLevel, 2);
        QCOMPARE(read.backup->settings.gravityUse, 9801500);
        QCOMPARE(read.backup->identity.moduleSn.value_or(QString()), kModuleSn);
        // Looks at the JSON itself as well, to check entries not compared through readBackupFile()
        // above: the tool's name, the port, and the caption stored beside the region's number.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject content = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(content.value("backup").toString(), QStringLiteral("VeyraTool"));
        QCOMPARE(content.value("port").toString(), QStringLiteral("COM2:115200"));
        QCOMPARE(content.value("region").toObject(), item(2, "巴西"));
    }

    void backupThatCannotReadWritesNothing()
    {
        auto w = openedWindow();
        // The first read already fails, and nothing is written from then on. The log line names
        // the result code, 0101, and in brackets the step that met it.
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_NOT_OPEN);
        const QString path = m_files.filePath("unread.json");
        QVERIFY(!w->backupTo(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(logLines(w.get()),
                 QStringList{QStringLiteral("备份: %1: Fail! Error Code:0101 (read status)")
                                 .arg(QDir::toNativeSeparators(path))});
        // Hidden files are listed as well, so a temporary file left behind under a similar name
        // would be found.
        QCOMPARE(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden).filter("unread"), QStringList{});
    }

    void restoreAsksBeforeSending_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("lastLines");
        // Nine commands give ten lines, the last being the result of the whole restore. The full
        // scale is one row in the dialog but two commands, its count (40000000 15) and its
        // magnitude (40010000 4), and so two lines. Entering the unprotected state comes first and
        // leaving it last, with the settings in between.
        QTest::newRow("sent") << "btnRestoreSend" << kRestoreSteps.split('|')
                              << QStringList{"进入无保护状态: OK!",
                                             "设定工作模式: 检定 → 正常: OK!",
                                             "设定抗风等级: 2 → 0: OK!",
                                             "设定地区信息: 巴西 → 中国: OK!",
                                             "设定重力加速度: 9.7887 / 9.8015 → 0.0000 / 0.0000: OK!",
                                             "满量程设置: 30 → 15: OK!",
                                             "满量程设置: 10kg → 1kg(默认): OK!",
                                             "精度设置: 2量程超高精度 → 2量程中精度: OK!",
                                             "离开无保护状态: OK!",
                                             "恢复: OK!"};
        QTest::newRow("declined") << "btnRestoreCancel" << QStringList{}
                                  << QStringList{"恢复: 已取消，未发送"};
    }

    // The page read in before a restore shows what the module holds after it.
    void restoreLeavesThePageShowingTheModule()
    {
        auto w = openedWindow();
        scriptReadIn(nonDefaultModule());
        QTest::mouseClick(control<QPushButton>(w.get(), "btnReadModule"), Qt::LeftButton);
        // Three values differ from the defaults. 9801500 belongs to 北京, whereas 9800123 belongs to
        // no place, so the second row must end with its g shown and with province and city empty,
        // although the earlier read had filled both.
        ModuleValues restored;
        restored.windLevel = 1;
        restored.gravityCalibration = 9801500;
        restored.gravityUse = 9800123;
        const QString path = backupFileOf(m_files, restored);
        scriptModuleState(nonDefaultModule(), kRestoreStatusReads);
        DialogAnswers answers({"btnRestoreSend"});
        QVERIFY(w->restoreFrom(path));
        const std::pair<const char*, const char*> expected[] = {
            {"cbbWorkMode", "正常"}, {"cbbWindLevel", "1"},        {"cbbCountry", "中国"},
            {"seFullValue", "15"},   {"cbbFullType", "1kg(默认)"}, {"cbbSetSolution", "2量程中精度"},
            {"cbAdJustJZ", "北京"},  {"cbAdJustJZ1", "北京"},      {"edAdJustJZ", "9.8015"},
            {"cbAdJustSY", ""},      {"cbAdJustSY1", ""},          {"edAdJustSY", "9.800123"}};
        for (const auto& [name, value] : expected)
            QCOMPARE(shown(w.get(), name), QString::fromUtf8(value));
    }

    void restoreAsksBeforeSending()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, lastLines);
        auto w = openedWindow();
        // The backup holds the default values and the module holds others, so each setting differs
        // and gets its row in the dialog. Swapping the two would turn the direction of the arrows
        // round.
        const QString path = backupFileOf(m_files, ModuleValues{});
        scriptModuleState(nonDefaultModule(), kRestoreStatusReads);
        DialogAnswers answers({answer});
        // An empty list of changes marks the declined row, for which restoreFrom() has to return
        // false.
        QCOMPARE(w->restoreFrom(path), !changes.isEmpty());

        QCOMPARE(answers.seen, QStringList{"dlgRestore"});
        // Filtering for reads must leave the list as long as it was: up to the moment the dialog
        // appeared, no change had gone out.
        QCOMPARE(answers.callsWhenShown.filter(" read").size(), answers.callsWhenShown.size());
        QCOMPARE(answers.rows,
                 (QStringList{"设定工作模式|检定|→ 正常", "设定抗风等级|2|→ 0", "设定地区信息|巴西|→ 中国",
                              "设定重力加速度|9.7887 / 9.8015|→ 0.0000 / 0.0000",
                              "满量程设置|30 10kg|→ 15 1kg(默认)", "精度设置|2量程超高精度|→ 2量程中精度"}));
        QCOMPARE(changesSent(), changes); // gravity back to none is the clearing command
        const QStringList lines = logLines(w.get());
        QCOMPARE(lines.mid(0, 2),
                 (QStringList{QStringLiteral("恢复: ") + QDir::toNativeSeparators(path),
                              "恢复: 零重、半重、满重不恢复（须在秤上学习）：模块 0、0、0；备份 无"}));
        QCOMPARE(lines.mid(2), lastLines);
        // A declined restore leaves no record file behind, not even an empty one.
        QCOMPARE(QFile::exists(ToolSettings::serviceRecordPath()), !changes.isEmpty());
    }

    // Every change is in the record beside the settings, with what the module held before.
    void restoreKeepsTheServiceRecord()
    {
        auto w = openedWindow();
        const QString path = backupFileOf(m_files, nonDefaultModule());
        // Precision and both gravity values are set to what the backup holds, so they need no
        // change and get no line. That leaves five changes between entering and leaving, seven
        // lines instead of the nine of a full restore.
        ModuleValues module;
        module.precision = 3;
        module.gravityCalibration = 9788700;
        module.gravityUse = 9801500;
        scriptModuleState(module, kRestoreStatusReads);
        DialogAnswers answers({"btnRestoreSend"});
        QVERIFY(w->restoreFrom(path));
        const QList<QJsonObject> lines = recordLines();
        QCOMPARE(whats(lines),
                 (QStringList{"enter unprotected state", "set work-mode", "set wind-level", "set region",
                              "set full-scale", "set full-scale type", "leave unprotected state"}));
        for (const QJsonObject& line : lines) {
            QCOMPARE(line.value("port").toString(), QStringLiteral("COM2:115200"));
            QCOMPARE(line.value("moduleSn").toString(), kModuleSn);
            QCOMPARE(line.value("adSn").toString(), kAdSn);
            QCOMPARE(line.value("source").toString(), QStringLiteral("restore"));
            QCOMPARE(line.value("result").toString(), QStringLiteral("OK"));
        }
        QCOMPARE(lines[3].value("from").toObject(), item(0, "中国"));
        QCOMPARE(lines[3].value("to").toObject(), item(2, "巴西"));
        // The default of -1 keeps a missing or non-numeric entry from passing for a real 0, which
        // would mean that the state had not been protected.
        QCOMPARE(lines[0].value("from").toInt(-1), 1); // protected before entering
    }

    // Whatever the window sends is in the record, each line on the disk before the next change
    // is sent; reads add nothing; the serial numbers are the module's once the window has read
    // them since opening the link.
    void everyChangeTheWindowSendsIsRecorded()
    {
        auto w = openedWindow();
        std::vector<std::size_t> linesAtChange;
        // Runs during each library call and counts the lines that are already in the file at that
        // moment. Reads and Tamo_GetResult alter nothing in the module and are left out.
        doubleRecorder().onEveryCall([&](const Call& call) {
            const bool read = call.name == "Tamo_ModuleSend" && call.hasReply;
            if (call.name != "Tamo_GetResult" && !read)
                linesAtChange.push_back(std::size_t(recordLines().size()));
        });
        control<QComboBox>(w.get(), "cbbCountry")->setCurrentIndex(2);
        control<QPushButton>(w.get(), "btnSetCountry")->click();
        control<QLineEdit>(w.get(), "edAdJustJZ")->setText("9.7887");
        control<QLineEdit>(w.get(), "edAdJustSY")->setText("9.8015");
        control<QPushButton>(w.get(), "btnSetAdjust")->click(); // inside the unprotected state
        // Queued after the click on btnSetAdjust, because that click sends three commands and the
        // first of them would have used up the refusal. The refused change must be recorded too,
        // with its result and its code.
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_PROTECTED);
        control<QPushButton>(w.get(), "btnSetSolution")->click();
        scriptReadIn(nonDefaultModule());
        control<QPushButton>(w.get(), "btnReadModule")->click();
        doubleRecorder().scriptReply(CMD_READ_AD_SN, textReply(kAdSn));
        doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(kModuleSn));
        control<QPushButton>(w.get(), "Button1")->click(); // the serial numbers on "其它"
        control<QPushButton>(w.get(), "Button2")->click();
        control<QComboBox>(w.get(), "cbbSetUnit")->setCurrentIndex(5);
        control<QPushButton>(w.get(), "btnSetUnit")->click();
        control<QPushButton>(w.get(), "btnZero")->click();

        const QList<QJsonObject> lines = recordLines();
        QCOMPARE(whats(lines), (QStringList{"set region", "enter unprotected state", "set gravity",
                                            "leave unprotected state", "set precision", "unit", "zero"}));
        // The first change finds no line, the second finds one, and so on up to six. Lines written
        // late or in one batch at the end would give smaller numbers here.
        QCOMPARE(linesAtChange, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
        QCOMPARE(lines[0].value("to").toObject(), item(2, "巴西"));
        QCOMPARE(lines[2].value("to").toObject(), (QJsonObject{{"calibration", 9788700}, {"use", 9801500}}));
        QCOMPARE(lines[4].value("result").toString(), QStringLiteral("Fail! Error Code:0112"));
        QCOMPARE(lines[4].value("code").toInt(), VEYRA_ERR_PROTECTED);
        QCOMPARE(lines[5].value("to").toObject(), item(5, "磅"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool serialsRead = i >= 5;
            QCOMPARE(lines[i].value("source").toString(), QStringLiteral("window"));
            QCOMPARE(lines[i].value("port").toString(), QStringLiteral("COM2:115200"));
            QVERIFY(lines[i].value("from").isNull());
            QCOMPARE(lines[i].value("moduleSn"), serialsRead ? QJsonValue(kModuleSn) : QJsonValue());
            QCOMPARE(lines[i].value("adSn"), serialsRead ? QJsonValue(kAdSn) : QJsonValue());
        }
    }

    // Opening the link again may reach another module: its lines name no serial number until
    // the window reads them again. Opening sends the active upload as part of the link, and
    // without a link nothing is sent: neither is a change to record.
    void reopeningForgetsTheSerialNumbers()
    {
        auto w = openedWindow();
        doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(kModuleSn));
        control<QPushButton>(w.get(), "Button2")->click();
        control<QPushButton>(w.get(), "btnZero")->click();
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComClose"), Qt::LeftButton);
        control<QPushButton>(w.get(), "btnZero")->click(); // no link: it reaches no module
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComOpen"), Qt::LeftButton);
        control<QPushButton>(w.get(), "btnZero")->click();
        const QList<QJsonObject> lines = recordLines();
        // btnZero is clicked three times but recorded twice, because the click made while the link
        // was closed leaves no line.
        QCOMPARE(whats(lines), (QStringList{"zero", "zero"}));
        QCOMPARE(lines[0].value("moduleSn").toString(), kModuleSn);
        QVERIFY(lines[1].value("moduleSn").isNull());
    }

    void restoreWithTheRecordSwitchedOff()
    {
        {
            // The inner block ends the life of the QSettings object, which writes the file on
            // destruction. The window built afterwards therefore finds the record switched off.
            QSettings file(QDir(ToolSettings::folder()).filePath("VeyraTool.ini"), QSettings::IniFormat);
            file.setValue("ServiceRecord/Enabled", false);
        }
        auto w = openedWindow();
        const QString path = backupFileOf(m_files, nonDefaultModule());
        scriptModuleState(ModuleValues{}, kRestoreStatusReads);
        DialogAnswers answers({"btnRestoreSend"});
        QVERIFY(w->restoreFrom(path));
        // Switching the record off must not hold back the restore itself: entering, seven settings
        // and leaving still go out.
        QCOMPARE(changesSent().size(), 9);
        QVERIFY(!QFile::exists(ToolSettings::serviceRecordPath()));
    }

    void aRecordThatCannotBeWrittenSendsNothing()
    {
        // With a folder of that name in the way, the file cannot be opened for writing whatever
        // rights the user has, which would not hold for a test that merely took away permissions.
        // The next init() clears it away.
        QVERIFY(QDir().mkpath(ToolSettings::serviceRecordPath())); // a folder where the file belongs
        auto w = openedWindow();
        const QString path = backupFileOf(m_files, nonDefaultModule());
        scriptModuleState(ModuleValues{}, kRestoreStatusReads);
        DialogAnswers answers({"btnRestoreSend"});
        QVERIFY(!w->restoreFrom(path));
        QCOMPARE(changesSent(), QStringList{});
        const QStringList lines = logLines(w.get());
        // The reason stands on the line before the closing one. Only its beginning and the path
        // are compared; what follows the path is not checked.
        QVERIFY2(lines.at(lines.size() - 2)
                     .startsWith(QStringLiteral("维修记录无法写入：") +
                                 QDir::toNativeSeparators(ToolSettings::serviceRecordPath())),
                 qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), QStringLiteral("恢复: 已取消，未发送"));
    }

    // A change whose line cannot be written: the button's own line comes first, then why.
    void aRecordThatCannotBeWrittenIsLoggedAfterTheButtonsLine()
    {
        QVERIFY(QDir().mkpath(ToolSettings::serviceRecordPath()));
        auto w = openedWindow();
        // Unlike a restore, which sends nothing without a working record, a single button still
        // sends its command. The module has zeroed and the log says so; the second line adds that
        // the change is not on record.
        control<QPushButton>(w.get(), "btnZero")->click();
        const QStringList lines = logLines(w.get());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("归零: OK!"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("维修记录无法写入：") +
                                     QDir::toNativeSeparators(ToolSettings::serviceRecordPath())),
                 qPrintable(lines[1]));
    }

    void aRefusedStepEndsTheRestore()
    {
        auto w = openedWindow();
        const QString path = backupFileOf(m_files, nonDefaultModule());
        scriptModuleState(ModuleValues{}, kRestoreStatusReads);
        // The fourteen reads, the status read and the entering, the work mode; then the wind level.
        for (int i = 0; i < 14 + 2 + 1; ++i)
            doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        // Seventeen results were let through before it: fourteen reads, the status read, the
        // entering and the work mode. The refusal therefore meets the wind level, the second of
        // the settings.
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_PROTECTED);
        DialogAnswers answers({"btnRestoreSend"});
        QVERIFY(!w->restoreFrom(path));
        // After the refused wind level no further setting is sent, yet the unprotected state is
        // still left. Without that last command the module would stay open to changes after a
        // failed restore.
        QCOMPARE(changesSent(), (QStringList{"60000000 0", "60020000 2", "30020000 2", "60010000 0"}));
        QCOMPARE(logLines(w.get()).mid(2),
                 (QStringList{"进入无保护状态: OK!", "设定工作模式: 正常 → 检定: OK!",
                              "设定抗风等级: 0 → 2: Fail! Error Code:0112", "离开无保护状态: OK!",
                              "恢复: Fail!"}));
        QCOMPARE(whats(recordLines()).last(), QStringLiteral("leave unprotected state"));
    }

    void backupOfAnotherModule_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("restored");
        QTest::newRow("declined: nothing sent") << QStringList{"btnRestoreCancel"} << false;
        QTest::newRow("confirmed: the changes are shown next")
            << QStringList{"btnRestoreAnyway", "btnRestoreSend"} << true;
    }

    // Which serial numbers differ is shown before the user decides, and logged.
    void backupOfAnotherModule()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, restored);
        auto w = openedWindow();
        // Only the serial number makes this backup foreign; its other values are those that the
        // other tests restore as the module's own.
        ModuleValues another = nonDefaultModule();
        another.moduleSn = QStringLiteral("MK2-0000000002");
        const QString path = backupFileOf(m_files, another);
        scriptModuleState(ModuleValues{}, kRestoreStatusReads);
        DialogAnswers dialogs(answers);
        QCOMPARE(w->restoreFrom(path), restored);
        QCOMPARE(dialogs.seen.first(), QStringLiteral("dlgOtherModule"));
        // Declining must end the matter at the first question, so the dialog with the changes does
        // not open. After confirming, that dialog still asks, and its own button is needed as a
        // second answer.
        QCOMPARE(dialogs.seen.size(), answers.size());
        QVERIFY2(dialogs.boxText.contains(
                     QStringLiteral("模块序列号：备份中 MK2-0000000002，模块上 MK2-0000000001")),
                 qPrintable(dialogs.boxText));
        QCOMPARE(changesSent().size(), restored ? 9 : 0);
        const QString outcome = restored ? QStringLiteral("已确认") : QStringLiteral("已取消，未发送");
        // The line comes second, right after the one naming the file. It holds both serial numbers
        // and the user's decision, so the log tells later whether the difference had been
        // accepted.
        QCOMPARE(logLines(w.get()).at(1),
                 QStringLiteral(
                     "恢复: 另一模块的备份: 模块序列号：备份中 MK2-0000000002，模块上 MK2-0000000001: ") +
                     outcome);
    }

    void restoreRefusesWhatItCannotRead_data()
    {
        // The rows fail at three stages: "{" is no complete JSON, version 3 is refused for its
        // number alone, and version 2 is accepted as a format, so the check goes on to the first
        // value that is missing.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not JSON") << QByteArray("{") << "is no backup";
        QTest::newRow("a newer format")
            << QByteArray(R"({"formatVersion": 3})") << "newer than this program reads";
        QTest::newRow("a value missing")
            << QByteArray(R"({"formatVersion": 2})") << "workMode.value is missing";
    }

    void restoreRefusesWhatItCannotRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        auto w = openedWindow();
        const QString path = writeFile(m_files.filePath("bad.json"), content);
        QVERIFY(!w->restoreFrom(path));
        // The file is judged before the module is asked anything, so not even a read goes out. The
        // log then holds the failure as its single line, without the line naming the file that
        // begins other restores.
        QVERIFY(doubleRecorder().calls().empty());
        QCOMPARE(logLines(w.get()).size(), 1);
        QVERIFY2(logLines(w.get()).first().startsWith(QStringLiteral("恢复: Fail! ")),
                 qPrintable(logLines(w.get()).first()));
        QVERIFY(logLines(w.get()).first().contains(problem));
    }

    void logMenuOpensTheRecordsFolder_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void logMenuOpensTheRecordsFolder()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto w = newShownWindow();
        QStringList opened;
        // Puts a recorder in the place of whatever opens a folder, so the test starts no other
        // program and can compare the path it was given.
        w->setFolderOpener([&opened](const QString& folder) { opened << folder; });
        auto* log = control<QPlainTextEdit>(w.get(), "mmoLog");
        log->setFocus();
        QTest::keyClick(log, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        auto* menu = w->findChild<QMenu*>(QStringLiteral("pmLog"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QAction* entry = w->findChild<QAction*>(QStringLiteral("miServiceRecordFolder"));
        QVERIFY(menu->actions().contains(entry));
        QCOMPARE(entry->text(), QStringLiteral("打开维修记录文件夹"));
        entry->trigger();
        QCOMPARE(opened, QStringList{ToolSettings::folder()});
        // init() had removed the folder and no record line has been written here, so it must have
        // been created along the way. Otherwise the menu entry would point to a folder that does
        // not exist.
        QVERIFY(QFileInfo(ToolSettings::folder()).isDir());
        QCOMPARE(QFileInfo(ToolSettings::serviceRecordPath()).absolutePath(), ToolSettings::folder());
        // An open popup menu takes the mouse and keyboard input of the whole application, so it is
        // closed before the next case begins.
        menu->close();
    }
};

QTEST_MAIN(TestModuleSettings)
#include "tst_modulesettings.moc"
