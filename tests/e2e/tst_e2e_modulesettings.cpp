// The module's settings through the whole chain: set with veyractl, read into the
// window's settings page, backed up in the window, changed there, restored from the
// backup after its dialog, and compared with what `veyractl info` reads afterwards.
//
// With VEYRA_SCREENSHOTS=DIR the test also leaves in DIR the settings page before and
// after "读取模块设置" (the factory controls revealed), the window after it, the restore
// dialog, and the service record it wrote (docs/screenshots/ holds them).
#include "FactoryChord.h"
#include "ToolHarness.h"

#include "TSpinEdit.h"
#include "ToolSettings.h"
#include "VeyractlRun.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// What `info` reads, without the lines about the run or the backup itself.
QJsonObject moduleState(QJsonObject json)
{
    for (const char* key : {"command", "port", "ok", "time", "backup", "formatVersion"})
        json.remove(QLatin1String(key));
    return json;
}

QJsonObject jsonFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QString shotsDir()
{
    return ToolHarness::screenshotsDir();
}

void screenshot(QWidget* widget, const QString& name, const QRect& area = QRect())
{
    ToolHarness::screenshot(widget, name, area);
}

// The settings page with the factory controls revealed, from its top to the precision.
void pageScreenshot(ToolHarness& tool, const QString& name)
{
    auto* page = tool.control<QWidget>("GroupBox3");
    const QWidget* precision = tool.control<QWidget>("grbSetSolution");
    screenshot(page, name, QRect(0, 0, page->width(), precision->geometry().bottom() + 12));
}

} // namespace

class TestE2eModuleSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_config; // XDG_CONFIG_HOME: the tool's settings and service record
    QTemporaryDir m_files;

    static QString shown(ToolHarness& tool, const char* name)
    {
        QWidget* field = tool.control<QWidget>(name);
        if (auto* list = qobject_cast<QComboBox*>(field))
            return list->currentText();
        if (auto* number = qobject_cast<TSpinEdit*>(field))
            return number->text();
        return qobject_cast<QLineEdit*>(field)->text();
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    // veyractl runs before the window opens the port and so starts the library's reader
    // thread: it is forked (tests/support/VeyractlRun.h), which ThreadSanitizer allows.
    void setReadBackUpChangeRestore()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        for (const QStringList& set :
             {QStringList{"full-scale", "30", "10kg"}, QStringList{"precision", "3"},
              QStringList{"wind-level", "2"}, QStringList{"work-mode", "检定"}, QStringList{"region", "巴西"},
              QStringList{"gravity", "set", "9.7887", "9.8015"}})
            QCOMPARE(veyractl(set).exit, 0);

        QVERIFY(tool.open());
        tool.control<QTabWidget>("pcMain")->setCurrentIndex(2);
        pressFactoryChord(&tool.window());
        pageScreenshot(tool, QStringLiteral("settings-page-before-read"));
        qsizetype before = tool.log().size();
        tool.click("btnReadModule");
        QCOMPARE(tool.log().mid(before),
                 (QStringList{"设定工作模式: 检定", "设定抗风等级: 2", "设定地区信息: 巴西", "较准地: 9.7887",
                              "使用地: 9.8015", "满量程设置: 30 10kg", "精度设置: 2量程超高精度"}));
        QCOMPARE(shown(tool, "seFullValue"), QStringLiteral("30"));
        QCOMPARE(shown(tool, "cbbFullType"), QStringLiteral("10kg"));
        QCOMPARE(shown(tool, "cbAdJustSY"), QStringLiteral("北京"));
        pageScreenshot(tool, QStringLiteral("settings-page-after-read"));
        screenshot(&tool.window(), QStringLiteral("settings-after-read"));

        const QString backup = m_files.filePath("kiv.json");
        QVERIFY(tool.window().backupTo(backup));

        // Changed on the page, with its own buttons.
        tool.choose("cbbWindLevel", QStringLiteral("0"));
        tool.click("btnSetWindLevel");
        tool.choose("cbbWorkMode", QStringLiteral("正常"));
        tool.click("btnWorkMode");
        tool.choose("cbAdJustSY", QStringLiteral("上海"));
        tool.click("btnEnterUnprotect"); // revealed: the setting leaves the state to the user
        tool.click("btnSetAdjust");
        tool.click("btnExitUnprotect");
        QVERIFY(tool.log().endsWith(QStringLiteral("离开无保护状态: OK!")));

        // The dialog lists the changes; sending them is the user's answer.
        QStringList dialogs;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QStringLiteral("dlgRestore"))
                return;
            answer.stop();
            dialogs << dialog->objectName();
            screenshot(dialog, QStringLiteral("restore-dialog"));
            dialog->findChild<QPushButton*>(QStringLiteral("btnRestoreSend"))->click();
        });
        answer.start(10);
        before = tool.log().size();
        QVERIFY(tool.window().restoreFrom(backup));
        QCOMPARE(dialogs, QStringList{"dlgRestore"});
        QCOMPARE(
            tool.log().mid(before + 2),
            (QStringList{"进入无保护状态: OK!", "设定工作模式: 正常 → 检定: OK!", "设定抗风等级: 0 → 2: OK!",
                         "设定重力加速度: 9.7887 / 9.7946 → 9.7887 / 9.8015: OK!", "离开无保护状态: OK!",
                         "恢复: OK!"}));

        tool.click("btnComClose"); // the port is one program's at a time
        const Run info = veyractl({"info", "--json"});
        QCOMPARE(info.exit, 0);
        QCOMPARE(moduleState(QJsonDocument::fromJson(info.out.toUtf8()).object()),
                 moduleState(jsonFile(backup)));

        QFile record(ToolSettings::serviceRecordPath());
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().trimmed().split('\n');
        // The page's own five changes, under the serial numbers the backup read; then the restore's.
        QCOMPARE(lines.size(), 10);
        QVERIFY2(lines[0].contains(R"("source":"window","what":"set wind-level","from":null,)"
                                   R"("to":{"text":"0","value":0},"result":"OK")"),
                 lines[0].constData());
        QVERIFY2(!lines[0].contains(R"("moduleSn":null)"), lines[0].constData());
        QVERIFY(lines[3].contains(
            R"("what":"set gravity","from":null,"to":{"calibration":9788700,"use":9794600})"));
        QVERIFY(lines[5].contains(R"("source":"restore","what":"enter unprotected state")"));
        QVERIFY(lines[8].contains(R"("what":"set gravity","from":{"calibration":9788700,"use":9794600})"));
        if (!shotsDir().isEmpty()) {
            const QString sample =
                QDir(shotsDir()).filePath(QStringLiteral("service-record-after-restore.jsonl"));
            QFile::remove(sample);
            QVERIFY(record.copy(sample));
        }
    }
};

QTEST_MAIN(TestE2eModuleSettings)
#include "tst_e2e_modulesettings.moc"
