// veyractl runs with the scripted library: what each command sends, what it
// prints, its exit status, and that refused arguments send nothing at all.
#include "CliFixture.h"
#include "FireReports.h"
#include "FoundPorts.h"
#include "ReportColumns.h"
#include "ReportRecorder.h"
#include "StopRequest.h"
#include "uDefineCmd.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <thread>

namespace {

// The identity reads of scan, in their order: version, module and AD serial numbers.
const QStringList kIdentityReads{"send 0x50040000 0 reply", "send 0x500c0000 0 reply",
                                 "send 0x500b0000 0 reply"};

void scriptIdentity()
{
    const auto text = [](const char* value) {
        return std::vector<std::uint8_t>(value, value + std::strlen(value));
    };
    doubleRecorder().scriptReply(CMD_READ_VERSION, text("KIV-M2 FW 2.3.7"));
    doubleRecorder().scriptReply(CMD_READ_MODULE_SN, text("MK2-0000000001"));
    doubleRecorder().scriptReply(CMD_READ_AD_SN, text("AD202612170001"));
}

// A private port directory for this process (XDG_RUNTIME_DIR) while it lives.
class PortDirectory {
  public:
    PortDirectory()
        : m_before(qgetenv("XDG_RUNTIME_DIR")), m_hadBefore(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        QDir(m_runtime.path()).mkdir(QStringLiteral("veyra"));
        QFile::setPermissions(m_runtime.filePath(QStringLiteral("veyra")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    ~PortDirectory()
    {
        if (m_hadBefore)
            qputenv("XDG_RUNTIME_DIR", m_before);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    PortDirectory(const PortDirectory&) = delete;
    PortDirectory& operator=(const PortDirectory&) = delete;

    [[nodiscard]] QString path(const QString& name) const { return m_runtime.filePath("veyra/" + name); }
    void link(const QString& name, const QString& target) const
    {
        if (!QFile::link(target, path(name)))
            qFatal("cannot link %s", qPrintable(path(name)));
    }

  private:
    QTemporaryDir m_runtime;
    QByteArray m_before;
    bool m_hadBefore;
};

} // namespace

class TestCliCommands : public QObject {
    Q_OBJECT

  private slots:
    void init() { doubleRecorder().reset(); }

    void badArgumentsSendNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << "no command given";
        QTest::newRow("unknown command") << QStringList{"weigh"} << "unknown command \"weigh\"";
        QTest::newRow("unknown option") << QStringList{"--fast", "zero"} << "Unknown option 'fast'";
        QTest::newRow("zero with an argument") << QStringList{"zero", "1"} << "zero: takes no arguments";
        QTest::newRow("rate above 10") << QStringList{"rate", "15"} << "rate: expected a number from 0 to 10";
        QTest::newRow("rate below 0") << QStringList{"rate", "-1"} << "got \"-1\"";
        QTest::newRow("rate missing") << QStringList{"rate"} << "rate: expected 1 argument(s), got 0";
        QTest::newRow("pretare not a number")
            << QStringList{"pretare", "abc"} << "pretare: expected a whole number";
        QTest::newRow("pretare beyond 32 bits")
            << QStringList{"pretare", "9999999999"} << "got \"9999999999\"";
        QTest::newRow("unknown unit") << QStringList{"unit", "克"} << "unit: expected one of 0 千克";
        QTest::newRow("unit number beyond the table") << QStringList{"unit", "7"} << "got \"7\"";
        QTest::newRow("full scale 200")
            << QStringList{"full-scale", "200", "4"} << "expected N from 10 to 99";
        QTest::newRow("full scale type 9") << QStringList{"full-scale", "15", "9"} << "expected TYPE one of";
        QTest::newRow("full scale type 0") << QStringList{"full-scale", "15", "0"} << "got \"0\"";
        QTest::newRow("precision 10") << QStringList{"precision", "10"} << "precision: expected one of";
        QTest::newRow("work mode 3") << QStringList{"work-mode", "3"} << "work-mode: expected one of";
        QTest::newRow("wind level 4") << QStringList{"wind-level", "4"} << "wind-level: expected one of";
        QTest::newRow("region by unknown name") << QStringList{"region", "日本"} << "region: expected one of";
        QTest::newRow("unknown ASCII region") << QStringList{"region", "Japan"} << "2 巴西 (Brazil)";
        QTest::newRow("unknown ASCII unit") << QStringList{"unit", "g"} << "5 磅 (lb)";
        QTest::newRow("serial number of 15 characters")
            << QStringList{"ad-sn", "ABCDEFGHIJKLMNO"} << "ad-sn: expected at most 14 characters";
        QTest::newRow("status with an argument")
            << QStringList{"status", "x"} << "status: takes no arguments";
        QTest::newRow("port without a rate") << QStringList{"--port", "COM2:", "zero"} << "--port: expected";
        QTest::newRow("port rate 0") << QStringList{"--port=COM2:0", "zero"} << "got \"COM2:0\"";
        QTest::newRow("port COM0") << QStringList{"--port", "COM0", "zero"}
                                   << "--port: COM0 is not a port; COM1 to COM255 are";
        QTest::newRow("port COM256 with a rate") << QStringList{"--port", "com256:9600", "version"}
                                                 << "--port: com256 is not a port; COM1 to COM255 are";
        QTest::newRow("duration 0") << QStringList{"watch", "--duration", "0"} << "--duration: expected";
        QTest::newRow("duration not a number") << QStringList{"watch", "--duration", "abc"} << "got \"abc\"";
        QTest::newRow("dry run on a command that writes")
            << QStringList{"--dry-run", "zero"} << "zero: the option --dry-run does not apply";
        QTest::newRow("output file on a read")
            << QStringList{"status", "--out", "x.csv"} << "--out does not apply";
        QTest::newRow("watch with an argument") << QStringList{"watch", "5"} << "watch: takes no arguments";
        QTest::newRow("broker URL of another scheme") << QStringList{"watch", "--mqtt", "http://broker/a"}
                                                      << "--mqtt: expected mqtt://host[:port]/topic-prefix";
        QTest::newRow("broker password in the URL")
            << QStringList{"watch", "--mqtt", "mqtt://user:pw@broker/a"}
            << "put no user name or password in the URL";
        QTest::newRow("broker user without a broker")
            << QStringList{"watch", "--mqtt-user", "weigher"} << "--mqtt-user needs --mqtt URL";
        QTest::newRow("CA file without TLS")
            << QStringList{"watch", "--mqtt", "mqtt://broker/a", "--mqtt-ca", "ca.pem"}
            << "--mqtt-ca is for mqtts:// only";
        QTest::newRow("queue of no reports")
            << QStringList{"watch", "--mqtt", "mqtt://broker/a", "--mqtt-queue-max", "0"}
            << "--mqtt-queue-max: expected a number of reports from 1";
        QTest::newRow("broker on another command") << QStringList{"status", "--mqtt", "mqtt://broker/a"}
                                                   << "status: the option --mqtt does not apply";
        QTest::newRow("g of abc") << QStringList{"gravity", "set", "abc", "9.8"}
                                  << "gravity set G_CAL: expected a decimal number";
        QTest::newRow("g below the range")
            << QStringList{"gravity", "set", "9.7887", "9.6999999"}
            << "gravity set G_USE: expected g from 9.7 to 9.9, got \"9.6999999\"";
        QTest::newRow("g far above") << QStringList{"gravity", "set", "98", "9.8"} << "got \"98\"";
        QTest::newRow("gravity set with one value")
            << QStringList{"gravity", "set", "9.8"} << "gravity: expected no arguments, or set G_CAL G_USE";
        QTest::newRow("gravity with another word")
            << QStringList{"gravity", "clear", "1", "2"} << "gravity: expected no arguments, or set";
        QTest::newRow("restore without a file")
            << QStringList{"restore"} << "restore: expected 1 argument(s)";
        QTest::newRow("learn without a point") << QStringList{"learn"} << "learn: expected zero, 1 N or 2 N";
        QTest::newRow("learn point 3") << QStringList{"learn", "3", "5"} << "got \"3 5\"";
        QTest::newRow("learn point 1 at 100") << QStringList{"learn", "1", "100"} << "N from 1 to 99";
        QTest::newRow("weight timeout 0")
            << QStringList{"weight", "--timeout", "0"} << "weight --timeout: expected";
        QTest::newRow("stable on learn")
            << QStringList{"learn", "zero", "--stable"} << "--stable does not apply";
        QTest::newRow("calibrate points out of order")
            << QStringList{"calibrate", "--points", "15,5"}
            << "calibrate --points: expected N or N,M with N below M";
        QTest::newRow("calibrate three points")
            << QStringList{"calibrate", "--points", "1,2,3"} << "got \"1,2,3\"";
        QTest::newRow("ports with an argument")
            << QStringList{"ports", "COM2"} << "ports: takes no arguments";
        QTest::newRow("a port on ports")
            << QStringList{"--port", "COM3", "ports"} << "ports: the option --port does not apply";
        QTest::newRow("a port on scan, which takes its ports as arguments")
            << QStringList{"-p", "COM3", "scan"} << "scan: the option --port does not apply";
        QTest::newRow("scan of a port with a rate")
            << QStringList{"scan", "COM3:9600"}
            << "scan: expected COMn or a device path, without a rate, got \"COM3:9600\"";
        QTest::newRow("scan of COM0") << QStringList{"scan", "COM0"} << "got \"COM0\"";
        QTest::newRow("rate 0") << QStringList{"scan", "--rates", "9600,0"}
                                << "--rates: expected rates above 0 separated by commas, got \"9600,0\"";
        QTest::newRow("an empty rate")
            << QStringList{"scan", "--rates", "9600,,38400"} << "got \"9600,,38400\"";
        QTest::newRow("a rate beyond 32 bits")
            << QStringList{"scan", "--rates=4294967296"} << "--rates: expected";
        QTest::newRow("rates on a read")
            << QStringList{"version", "--rates", "9600"} << "version: the option --rates does not apply";
        QTest::newRow("record on a read")
            << QStringList{"status", "--record", "r.jsonl"} << "status: the option --record does not apply";
        QTest::newRow("record on a backup, which changes nothing")
            << QStringList{"backup", "b.json", "--record", "r.jsonl"}
            << "backup: the option --record does not apply";
        QTest::newRow("force on a setting")
            << QStringList{"region", "2", "--force"} << "region: the option --force does not apply";
    }

    void badArgumentsSendNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 2);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QVERIFY(outcome.err.contains(QStringLiteral("Usage: veyractl")));
        QCOMPARE(outcome.out, QString());
        QCOMPARE(calls(), QStringList());

        // For a script: the same refusal as the JSON error object on standard output.
        const CliOutcome json = runCli(QStringList{"--json"} + args);
        QCOMPARE(json.exit, 2);
        const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(object.value("ok").toBool(true), false);
        QCOMPARE(object.value("error").toObject().value("exit").toInt(), 2);
        QVERIFY2(object.value("error").toObject().value("message").toString().contains(message),
                 qPrintable(json.out));
        QCOMPARE(calls(), QStringList());
    }

    // A file that cannot be read or written is bad input, not bad usage: status 1, no usage
    // reminder, and still nothing sent.
    void badInputFilesSendNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("CA file that is not there")
            << QStringList{"watch", "--mqtt", "mqtts://broker/a", "--mqtt-ca", "/nonexistent-dir/ca.pem"}
            << "--mqtt-ca: cannot read /nonexistent-dir/ca.pem";
        QTest::newRow("queue where no directory can be")
            << QStringList{"watch", "--mqtt", "mqtt://broker/a", "--mqtt-queue", "/etc/hostname/queue"}
            << "--mqtt-queue: cannot create the directory /etc/hostname/queue";
        QTest::newRow("restore from a file that is not there")
            << QStringList{"restore", "/nonexistent-dir/b.json"}
            << "restore: cannot read /nonexistent-dir/b.json";
        QTest::newRow("backup to a folder that is not there")
            << QStringList{"backup", "/nonexistent-dir/b.json"} << "cannot write /nonexistent-dir/b.json";
        QTest::newRow("record in a folder that is not there")
            << QStringList{"zero", "--record", "/nonexistent-dir/r.jsonl"}
            << "--record: cannot write /nonexistent-dir/r.jsonl";
    }

    void badInputFilesSendNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QVERIFY(!outcome.err.contains(QStringLiteral("Usage:")));
        QCOMPARE(calls(), QStringList());
        const CliOutcome json = runCli(QStringList{"--json"} + args);
        QCOMPARE(json.exit, 1);
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8())
                     .object()
                     .value("error")
                     .toObject()
                     .value("exit")
                     .toInt(),
                 1);
    }

    // A password put in the broker's URL is refused without being shown again.
    void brokerUrlRefusalHidesThePassword()
    {
        const CliOutcome outcome = runCli({"watch", "--mqtt", "mqtt://weigher:s3cret@broker/a"});
        QCOMPARE(outcome.exit, 2);
        QVERIFY2(outcome.err.contains("put no user name or password in the URL"), qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains("s3cret"), qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("mqtt://weigher:***@broker/a"), qPrintable(outcome.err));
    }

    // The module stops answering inside the unprotected state: standard error says that it may
    // still be unprotected, beside the failure itself.
    void aStallInsideTheUnprotectedStateIsSaid()
    {
        for (int result : {VEYRA_OK, VEYRA_OK, VEYRA_ERR_TIMEOUT, VEYRA_ERR_TIMEOUT})
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        const CliOutcome outcome = runCli({"precision", "3"});
        QCOMPARE(calls(), linked({kEnter, "send 0x40020000 3", kLeave}));
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(
            lines(outcome.err),
            (QStringList{"veyractl: set precision: Fail! Error Code:0104 (no answer within the time-out)",
                         "veyractl: the module may still be in its unprotected state: leave unprotected "
                         "state: Fail! Error Code:0104 (no answer within the time-out); check it with "
                         "\"veyractl status\" (softProtect 1 is protected)"}));
    }

    // Eight characters, but more than 14 bytes in a code page of several bytes per character
    // (UTF-8 on Linux, GBK on a Chinese Windows); a one-byte page has no such text.
    void moduleSerialNumberBeyond14Bytes()
    {
        const QString text = QStringLiteral("模块模块模块模块");
        if (text.toLocal8Bit().size() <= 14)
            QSKIP("the system's 8-bit code page holds these characters in one byte each, or not at all");
        const CliOutcome outcome = runCli({"module-sn", text});
        QCOMPARE(outcome.exit, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("module-sn: expected at most 14")),
                 qPrintable(outcome.err));
        QCOMPARE(calls(), QStringList());
    }

    void commandsSendTheirCalls_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("zero") << QStringList{"zero"} << linked({"Tamo_Zero"});
        QTest::newRow("tare") << QStringList{"tare"} << linked({"Tamo_Tare"});
        QTest::newRow("exit tare") << QStringList{"exit-tare"} << linked({"Tamo_ExitTare"});
        QTest::newRow("power-on zero") << QStringList{"power-on-zero"} << linked({"Tamo_PowOnZero"});
        QTest::newRow("negative preset tare as it is")
            << QStringList{"pretare", "-200"} << linked({"Tamo_PreTare -200"});
        QTest::newRow("rate 0") << QStringList{"rate", "0"} << linked({"Tamo_SendFre 0"});
        QTest::newRow("unit by name") << QStringList{"unit", "磅"} << linked({"Tamo_SetUnit 5"});
        QTest::newRow("unit by number") << QStringList{"unit", "6"} << linked({"Tamo_SetUnit 6"});
        QTest::newRow("work mode by name")
            << QStringList{"work-mode", "检定"} << linked({"send 0x60020000 2"});
        QTest::newRow("region by number") << QStringList{"region", "5"} << linked({"send 0x30030000 5"});
        // ASCII names, as a script types them, in any letter case.
        QTest::newRow("unit lb") << QStringList{"unit", "lb"} << linked({"Tamo_SetUnit 5"});
        QTest::newRow("unit OZ") << QStringList{"unit", "OZ"} << linked({"Tamo_SetUnit 6"});
        QTest::newRow("unit tjin") << QStringList{"unit", "tjin"} << linked({"Tamo_SetUnit 3"});
        QTest::newRow("work mode factory")
            << QStringList{"work-mode", "Factory"} << linked({"send 0x60020000 1"});
        QTest::newRow("region brazil") << QStringList{"region", "brazil"} << linked({"send 0x30030000 2"});
        QTest::newRow("region with a blank")
            << QStringList{"region", "Sri Lanka"} << linked({"send 0x30030000 4"});
        QTest::newRow("wind level") << QStringList{"wind-level", "3"} << linked({"send 0x30020000 3"});
        QTest::newRow("full scale 99 10t, unprotected")
            << QStringList{"full-scale", "99", "10t"}
            << linked({kEnter, "send 0x40000000 99", "send 0x40010000 8", kLeave});
        QTest::newRow("full scale g is 1")
            << QStringList{"full-scale", "15", "g"}
            << linked({kEnter, "send 0x40000000 15", "send 0x40010000 1", kLeave});
        QTest::newRow("full scale type without its note")
            << QStringList{"full-scale", "15", "1kg"}
            << linked({kEnter, "send 0x40000000 15", "send 0x40010000 4", kLeave});
        QTest::newRow("precision by name")
            << QStringList{"precision", "1量程低精度"} << linked({kEnter, "send 0x40020000 9", kLeave});
        QTest::newRow("precision without unprotect")
            << QStringList{"--no-unprotect", "precision", "0"} << linked({"send 0x40020000 0"});
        QTest::newRow("AD serial number: 14 bytes, zero-padded")
            << QStringList{"ad-sn", "AB1"}
            << linked({kEnter, "send 0x60040000 0 [41 42 31 00 00 00 00 00 00 00 00 00 00 00]", kLeave});
        QTest::newRow("module serial number of 14 characters fills the block")
            << QStringList{"module-sn", "MK2-0000000002"}
            << linked({kEnter, "send 0x60050000 0 [4d 4b 32 2d 30 30 30 30 30 30 30 30 30 32]", kLeave});
        QTest::newRow("empty serial number: 14 zero bytes")
            << QStringList{"ad-sn", ""}
            << linked({kEnter, "send 0x60040000 0 [00 00 00 00 00 00 00 00 00 00 00 00 00 00]", kLeave});
        QTest::newRow("a read") << QStringList{"fall-repair"} << linked({"send 0x50090000 0 reply"});
        QTest::newRow("gravity: the window's block, unprotected")
            << QStringList{"gravity", "set", "9.7887", "9.8015"}
            << linked({kEnter, "send 0x400a0000 0 [00 95 5d 1c 00 95 8f 1c]", kLeave});
        QTest::newRow("gravity: both ends of the range, truncated")
            << QStringList{"--no-unprotect", "gravity", "set", "9.7", "9.90000099"}
            << linked({"send 0x400a0000 0 [00 94 02 a0 00 97 0f e0]"});
        QTest::newRow("device path with a rate")
            << QStringList{"--port", "/dev/ttyUSB0:9600", "zero"}
            << QStringList{"Tamo_Open /dev/ttyUSB0:9600", kProbe, "Tamo_Zero", kClose};
    }

    void commandsSendTheirCalls()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, sent);
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), sent);
        QCOMPARE(outcome.err, QString());
    }

    void infoReadsEverythingInOrder()
    {
        const CliOutcome outcome = runCli({"info"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked(kInfoReads));
    }

    void readsShowTheirReplies_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("shown");
        const auto bytes = [](std::initializer_list<std::int32_t> values) {
            const std::vector<std::uint8_t> b = int32Bytes(values);
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        };
        QTest::newRow("status: items of the selectors")
            << QStringList{"status"} << quint32(CMD_READ_STATUS) << bytes({-1, 0, 15, 4, 5, 1})
            << QStringList{"status.seal: -1",
                           "status.softProtect: 0",
                           "status.fullValue: 15",
                           "status.fullType: 4 1kg(默认)",
                           "status.precision: 5 2量程中精度",
                           "status.tempComp: 1"};
        QTest::newRow("status: positions outside the lists")
            << QStringList{"status"} << quint32(CMD_READ_STATUS) << bytes({0, 1, 10, 0, 10, 0})
            << QStringList{"status.seal: 0",     "status.softProtect: 1", "status.fullValue: 10",
                           "status.fullType: 0", "status.precision: 10",  "status.tempComp: 0"};
        QTest::newRow("region 2") << QStringList{"region"} << quint32(CMD_READ_COUNTRY) << bytes({2})
                                  << QStringList{"region: 2 巴西"};
        // The window shows the level as its number; the list's item is that number too.
        QTest::newRow("wind level 3") << QStringList{"wind-level"} << quint32(CMD_READ_WIND_LEVEL)
                                      << bytes({3}) << QStringList{"windLevel: 3 3"};
        QTest::newRow("wind level 7, outside the list")
            << QStringList{"wind-level"} << quint32(CMD_READ_WIND_LEVEL) << bytes({7})
            << QStringList{"windLevel: 7"};
        QTest::newRow("soft switch 1") << QStringList{"soft-switch"} << quint32(CMD_READ_SOFT_SWITCH)
                                       << bytes({1}) << QStringList{"softSwitch: 1"};
        QTest::newRow("work mode 1") << QStringList{"work-mode"} << quint32(CMD_READ_WORK_MODE) << bytes({1})
                                     << QStringList{"workMode: 1 工厂"};
        QTest::newRow("version filling all 26 bytes")
            << QStringList{"version"} << quint32(CMD_READ_VERSION) << QByteArray(26, 'v')
            << QStringList{"version: " + QString(26, QLatin1Char('v'))};
        QTest::newRow("send mode of 6 bytes without a zero")
            << QStringList{"send-mode"} << quint32(CMD_READ_SEND_MODE) << QByteArray("MOD/01")
            << QStringList{"sendMode: MOD/01"};
        QTest::newRow("calibration values, most significant byte first, unsigned")
            << QStringList{"cal-points"} << quint32(CMD_READ_CAL_POINTS)
            << QByteArray("\x00\x00\x01\x00\xff\xff\xff\xff\x00\x06\x1a\x80", 12)
            << QStringList{"calPoints.zero: 256", "calPoints.half: 4294967295", "calPoints.full: 400000"};
        QTest::newRow("gravity unscaled")
            << QStringList{"gravity"} << quint32(CMD_READ_GRAVITY) << bytes({9788700, -1})
            << QStringList{"gravity.calibration: 9788700", "gravity.use: -1"};
    }

    void readsShowTheirReplies()
    {
        QFETCH(QStringList, args);
        QFETCH(quint32, code);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, shown);
        doubleRecorder().scriptReply(CMD_READ_STATUS, {}); // the check that the module answers
        doubleRecorder().scriptReply(code, std::vector<std::uint8_t>(reply.begin(), reply.end()));
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(lines(outcome.out), shown);
    }

    void jsonGivesSelectorsAsNumberAndText()
    {
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_COUNTRY, int32Bytes({4}));
        const CliOutcome outcome = runCli({"--json", "region"});
        QCOMPARE(outcome.exit, 0);
        const QJsonObject json = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        QCOMPARE(json.value("command").toString(), QStringLiteral("region"));
        QCOMPARE(json.value("ok").toBool(), true);
        QCOMPARE(json.value("port").toString(), QStringLiteral("COM2:115200"));
        QCOMPARE(json.value("region").toObject().value("value").toInt(), 4);
        QCOMPARE(json.value("region").toObject().value("text").toString(), QStringLiteral("斯里兰卡"));
    }

    void refusalsExitWithOneAndTheErrorCode_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("moduleSendResults"); // in call order, the check first
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("message");
        QTest::newRow("full scale refused: no type, still leaves")
            << QStringList{"full-scale", "20", "5"} << QList<int>{1, 1, VEYRA_ERR_REFUSED}
            << linked({kEnter, "send 0x40000000 20", kLeave})
            << "veyractl: set full-scale: Fail! Error Code:0106 (the module refused)";
        QTest::newRow("entering refused: nothing protected sent, leaving tried")
            << QStringList{"precision", "3"} << QList<int>{1, VEYRA_ERR_TIMEOUT} << linked({kEnter, kLeave})
            << "veyractl: enter unprotected state: Fail! Error Code:0104 (no answer within the time-out)";
        QTest::newRow("leaving refused after a good setting")
            << QStringList{"ad-sn", "X"} << QList<int>{1, 1, 1, 0x1234}
            << linked({kEnter, "send 0x60040000 0 [58 00 00 00 00 00 00 00 00 00 00 00 00 00]", kLeave})
            << "veyractl: leave unprotected state: Fail! Error Code:1234";
        QTest::newRow("a read refused")
            << QStringList{"seal"} << QList<int>{1, VEYRA_ERR_FRAMING} << linked({"send 0x50060000 0 reply"})
            << "veyractl: read seal: Fail! Error Code:0105";
        QTest::newRow("a read that timed out is asked again")
            << QStringList{"seal"} << QList<int>{1, VEYRA_ERR_TIMEOUT, VEYRA_ERR_TIMEOUT, 1}
            << linked({"send 0x50060000 0 reply", "send 0x50060000 0 reply", "send 0x50060000 0 reply"})
            << QString();
        QTest::newRow("a read that times out three times fails")
            << QStringList{"seal"} << QList<int>{1, VEYRA_ERR_TIMEOUT, VEYRA_ERR_TIMEOUT, VEYRA_ERR_TIMEOUT}
            << linked({"send 0x50060000 0 reply", "send 0x50060000 0 reply", "send 0x50060000 0 reply"})
            << "veyractl: read seal: Fail! Error Code:0104";
        QTest::newRow("a setting that timed out is not sent again")
            << QStringList{"region", "1"} << QList<int>{1, VEYRA_ERR_TIMEOUT} << linked({"send 0x30030000 1"})
            << "veyractl: set region: Fail! Error Code:0104";
        QTest::newRow("the module answers only on the third try")
            << QStringList{"seal"} << QList<int>{VEYRA_ERR_TIMEOUT, VEYRA_ERR_TIMEOUT, 1}
            << QStringList{kOpen, kProbe, kProbe, kProbe, "send 0x50060000 0 reply", kClose} << QString();
        QTest::newRow("the module never answers")
            << QStringList{"zero"} << QList<int>(5, VEYRA_ERR_TIMEOUT)
            << QStringList{kOpen, kProbe, kProbe, kProbe, kProbe, kProbe, kClose}
            << "veyractl: module on COM2:115200: Fail! Error Code:0104";
        QTest::newRow("another failure of the check is not tried again")
            << QStringList{"zero"} << QList<int>{VEYRA_ERR_LINK_LOST} << QStringList{kOpen, kProbe, kClose}
            << "Error Code:010A (the line went away)";
    }

    void refusalsExitWithOneAndTheErrorCode()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, moduleSendResults);
        QFETCH(QStringList, sent);
        QFETCH(QString, message);
        for (int result : moduleSendResults)
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        const CliOutcome outcome = runCli(args);
        QCOMPARE(calls(), sent);
        // A line that went away has a status of its own.
        const int refused = message.contains(QStringLiteral("the line went away")) ? 7 : 1;
        QCOMPARE(outcome.exit, message.isEmpty() ? 0 : refused);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        if (!message.isEmpty())
            QCOMPARE(outcome.out, QString());
    }

    void operationRefused()
    {
        doubleRecorder().scriptResult("Tamo_Tare", VEYRA_ERR_REFUSED);
        const CliOutcome outcome = runCli({"tare"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(outcome.err, QStringLiteral("veyractl: tare: Fail! Error Code:0106 (the module refused)\n"));
        QCOMPARE(outcome.out, QString());
    }

    void moduleRefusalsSayWhy_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("not stable")
            << int(VEYRA_ERR_NOT_STABLE)
            << "Error Code:0110 (the module refused: the weight is not stable; wait until "
               "it settles)";
        QTest::newRow("outside the zero range") << int(VEYRA_ERR_ZERO_RANGE)
                                                << "Error Code:0111 (the module refused: the weight is "
                                                   "outside the zero range; empty the platform)";
        QTest::newRow("protected") << int(VEYRA_ERR_PROTECTED)
                                   << "Error Code:0112 (the module refused: protected; the setting needs the "
                                      "unprotected state)";
        QTest::newRow("out of range")
            << int(VEYRA_ERR_OUT_OF_RANGE)
            << "Error Code:0113 (the module refused: the weight or value is out of range)";
        QTest::newRow("busy")
            << int(VEYRA_ERR_BUSY)
            << "Error Code:0108 (busy: a download runs, or the module is busy or needs another "
               "state first)";
        QTest::newRow("no reason given") << int(VEYRA_ERR_REFUSED) << "Error Code:0106 (the module refused)";
    }

    void moduleRefusalsSayWhy()
    {
        QFETCH(int, result);
        QFETCH(QString, message);
        doubleRecorder().scriptResult("Tamo_Zero", result);
        const CliOutcome outcome = runCli({"zero"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(outcome.err, QStringLiteral("veyractl: zero: Fail! ") + message + QLatin1Char('\n'));
    }

    void portOpenFailuresSayWhy_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("does not exist") << int(VEYRA_ERR_PORT_NOT_FOUND)
                                        << "Error Code:010C (no such port: no device or link of that name "
                                           "(is kivsim running, the adapter "
                                           "plugged in?))";
        QTest::newRow("in use by another program") << int(VEYRA_ERR_PORT_IN_USE)
                                                   << "Error Code:010D (the port is in use by another "
                                                      "program (the window may hold it: press 关闭 there))";
        QTest::newRow("not accessible")
            << int(VEYRA_ERR_PORT_DENIED)
            << "Error Code:010E (this user may not open the port (add the user to the group dialout))";
        QTest::newRow("not a serial device")
            << int(VEYRA_ERR_NOT_SERIAL) << "Error Code:010F (that name is not a serial device)";
    }

    void portOpenFailuresSayWhy()
    {
        QFETCH(int, result);
        QFETCH(QString, message);
        doubleRecorder().scriptResult("Tamo_Open", result);
        const CliOutcome outcome = runCli({"version"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(outcome.err,
                 QStringLiteral("veyractl: open COM2:115200: Fail! ") + message + QLatin1Char('\n'));
        QCOMPARE(calls(), QStringList{"Tamo_Open COM2:115200"});
    }

    void refusalInJson()
    {
        doubleRecorder().scriptResult("Tamo_Zero", 0x7777);
        const CliOutcome outcome = runCli({"zero", "--json"});
        QCOMPARE(outcome.exit, 1);
        const QJsonObject json = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        QCOMPARE(json.value("ok").toBool(true), false);
        const QJsonObject error = json.value("error").toObject();
        QCOMPARE(error.value("code").toInt(), 0x7777);
        QCOMPARE(error.value("step").toString(), QStringLiteral("zero"));
        QCOMPARE(error.value("message").toString(), QStringLiteral("zero: Fail! Error Code:7777"));
        QCOMPARE(error.value("exit").toInt(), 1);
        QVERIFY(outcome.err.contains(QStringLiteral("Error Code:7777")));
    }

    // The code and the reason apart, for a script to branch on.
    void moduleRefusalInJsonSaysWhyApart()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK); // the check that the module answers
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_PROTECTED);
        const CliOutcome outcome = runCli({"--json", "--no-unprotect", "precision", "2"});
        QCOMPARE(outcome.exit, 1);
        const QJsonObject error =
            QJsonDocument::fromJson(outcome.out.toUtf8()).object().value("error").toObject();
        QCOMPARE(error.value("code").toInt(), int(VEYRA_ERR_PROTECTED));
        QCOMPARE(error.value("codeText").toString(), QStringLiteral("Error Code:0112"));
        QCOMPARE(error.value("reason").toString(),
                 QStringLiteral("the module refused: protected; the setting needs the unprotected state"));
        QCOMPARE(error.value("step").toString(), QStringLiteral("set precision"));
    }

    void settingsEchoWhatTheySetInJson_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("set"); // the "set" object, compact
        QTest::newRow("region by ASCII name")
            << QStringList{"region", "brazil"} << R"({"region":{"text":"巴西","value":2}})";
        QTest::newRow("wind level") << QStringList{"wind-level", "3"} << R"({"windLevel":3})";
        QTest::newRow("work mode") << QStringList{"work-mode", "检定"}
                                   << R"({"workMode":{"text":"检定","value":2}})";
        QTest::newRow("full scale") << QStringList{"full-scale", "30", "10kg"}
                                    << R"({"fullType":{"text":"10kg","value":5},"fullValue":30})";
        QTest::newRow("precision") << QStringList{"precision", "3"}
                                   << R"({"precision":{"text":"2量程超高精度","value":3}})";
        QTest::newRow("gravity as numbers") << QStringList{"gravity", "set", "9.7887", "9.8015"}
                                            << R"({"gravity":{"calibration":9788700,"use":9801500}})";
        QTest::newRow("module serial number")
            << QStringList{"module-sn", "MK2-7"} << R"({"moduleSn":"MK2-7"})";
        QTest::newRow("unit lb") << QStringList{"unit", "lb"} << R"({"unit":{"text":"磅","value":5}})";
        QTest::newRow("rate") << QStringList{"rate", "4"} << R"({"rate":4})";
        QTest::newRow("negative preset tare") << QStringList{"pretare", "-200"} << R"({"preTareGrams":-200})";
    }

    void settingsEchoWhatTheySetInJson()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, set);
        const CliOutcome outcome = runCli(QStringList{"--json"} + args);
        QCOMPARE(outcome.exit, 0);
        const QJsonObject json = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        QCOMPARE(
            QString::fromUtf8(QJsonDocument(json.value("set").toObject()).toJson(QJsonDocument::Compact)),
            set);
        // The human output stays as it was.
        QCOMPARE(runCli(args).out, args[0] + QStringLiteral(": OK\n"));
    }

    void portThatDoesNotOpen()
    {
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_OPEN_FAILED);
        const CliOutcome outcome = runCli({"--port", "COM9", "zero"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(calls(),
                 QStringList{"Tamo_Open COM9:115200"}); // nothing else, no close of a port never open
        QVERIFY(outcome.err.contains(QStringLiteral("open COM9:115200: Fail! Error Code:0102")));
    }

    void badBackupFilesAreRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        QJsonObject withoutRegion = settingsJson(0, 0, 0, 0, 0, 15, 4, 5);
        withoutRegion.remove("region");
        QTest::newRow("not JSON") << QByteArray("region=2") << "is no backup";
        QTest::newRow("a JSON array") << QByteArray("[1, 2]") << "is no backup";
        QTest::newRow("a value missing") << json(withoutRegion) << "is no backup: region.value is missing";
        QTest::newRow("a value that is text")
            << QByteArray(R"({"workMode":{"value":"1"}})") << "workMode.value is missing";
        QTest::newRow("full scale 200") << json(settingsJson(0, 0, 0, 0, 0, 200, 4, 5))
                                        << "cannot be restored: status.fullValue is 200, outside 10 to 99";
        QTest::newRow("magnitude 0") << json(settingsJson(0, 0, 0, 0, 0, 15, 0, 5)) << "status.fullType is 0";
        QTest::newRow("region 6") << json(settingsJson(0, 0, 6, 0, 0, 15, 4, 5))
                                  << "region is 6, outside 0 to 5";
        QTest::newRow("work mode -1") << json(settingsJson(-1, 0, 0, 0, 0, 15, 4, 5)) << "workMode is -1";
        QTest::newRow("one g cleared, one set")
            << json(settingsJson(0, 0, 0, 0, 9800000, 15, 4, 5)) << "gravity is 0 and 9800000";
        QTest::newRow("g below the range")
            << json(settingsJson(0, 0, 0, 9699999, 9800000, 15, 4, 5)) << "gravity is 9699999 and 9800000";
        QTest::newRow("a fraction") << QByteArray(
                                           json(settingsJson(0, 0, 0, 0, 0, 15, 4, 5)).replace("15", "15.5"))
                                    << "status.fullValue is missing";
    }

    void badBackupFilesAreRefusedBeforeAnythingIsSent()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const CliOutcome outcome = runCli({"restore", writeJson(dir, "b.json", content)});
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QCOMPARE(calls(), QStringList());
    }

    void restoreShowsAndSendsEachChangeInsideTheUnprotectedState()
    {
        QTemporaryDir dir;
        const QString backup = writeJson(
            dir, "b.json", QJsonDocument(settingsJson(1, 2, 3, 9788700, 9801500, 20, 5, 4)).toJson());
        // The module's current values: every reply area left cleared, so all 0.
        const CliOutcome outcome = runCli({"restore", backup});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(),
                 linked(kInfoReads +
                        QStringList{kEnter, "send 0x60020000 1", "send 0x30020000 2", "send 0x30030000 3",
                                    "send 0x400a0000 0 [00 95 5d 1c 00 95 8f 1c]", "send 0x40000000 20",
                                    "send 0x40010000 5", "send 0x40020000 4", kLeave}));
        QCOMPARE(lines(outcome.out),
                 kCalPointsShown +
                     (QStringList{"work-mode: 0 正常 -> 1 工厂", "wind-level: 0 0 -> 2 2",
                                  "region: 0 中国 -> 3 约旦", "gravity: 0 0 -> 9788700 9801500",
                                  "full-scale: 0 -> 20 10kg", "precision: 0 4量程超高精度 -> 4 2量程高精度",
                                  "restore: OK"}));
    }

    void restoreOfAClearedGravityClearsIt()
    {
        QTemporaryDir dir;
        const QString backup =
            writeJson(dir, "b.json", QJsonDocument(settingsJson(0, 0, 0, 0, 0, 15, 4, 5)).toJson());
        doubleRecorder().scriptReply(CMD_READ_STATUS, {}); // the check that the module answers
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 4, 5, 0}));
        doubleRecorder().scriptReply(CMD_READ_GRAVITY, int32Bytes({9788700, 9788700}));
        const CliOutcome outcome = runCli({"restore", backup});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked(kInfoReads + QStringList{kEnter, "send 0x40090000 0", kLeave}));
        QCOMPARE(lines(outcome.out),
                 (kCalPointsShown + QStringList{"gravity: 9788700 9788700 -> 0 0", "restore: OK"}));
    }

    void restoreWithNothingToChangeSendsNoSetting()
    {
        QTemporaryDir dir;
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 4, 5, 0}));
        const QString same =
            writeJson(dir, "same.json", QJsonDocument(settingsJson(0, 0, 0, 0, 0, 15, 4, 5)).toJson());
        const CliOutcome outcome = runCli({"restore", same});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked(kInfoReads));
        QCOMPARE(lines(outcome.out), (kCalPointsShown + QStringList{"restore: nothing to change"}));
    }

    void dryRunShowsTheChangesAndSendsNone()
    {
        QTemporaryDir dir;
        const QString backup =
            writeJson(dir, "b.json", QJsonDocument(settingsJson(2, 0, 0, 0, 0, 15, 4, 5)).toJson());
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 4, 5, 0}));
        const CliOutcome outcome = runCli({"restore", backup, "--dry-run"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked(kInfoReads));
        QCOMPARE(lines(outcome.out), (kCalPointsShown + QStringList{"work-mode: 0 正常 -> 2 检定",
                                                                    "restore: dry run, nothing sent"}));
    }

    void restoreStopsAtTheFirstFailureAndStillLeaves()
    {
        QTemporaryDir dir;
        const QString backup =
            writeJson(dir, "b.json", QJsonDocument(settingsJson(1, 2, 3, 0, 0, 15, 4, 5)).toJson());
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 4, 5, 0}));
        for (qsizetype i = 0; i < 1 + kInfoReads.size() + 2;
             ++i) // the check, the reads, entering, the work mode
            doubleRecorder().scriptResult("Tamo_ModuleSend", 1);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_REFUSED); // the wind level
        const CliOutcome outcome = runCli({"restore", backup});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(calls(),
                 linked(kInfoReads + QStringList{kEnter, "send 0x60020000 1", "send 0x30020000 2", kLeave}));
        QCOMPARE(lines(outcome.out),
                 (kCalPointsShown + QStringList{"work-mode: 0 正常 -> 1 工厂", "wind-level: 0 0 -> 2 2"}));
        QCOMPARE(outcome.err,
                 QStringLiteral("veyractl: set wind-level: Fail! Error Code:0106 (the module refused)\n"));
    }

    void backupHoldsEverythingReadWithTheTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("b.json");
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({1, 1, 15, 4, 5, 0}));
        const QByteArray version("KIV-M2 FW 2.3.7");
        doubleRecorder().scriptReply(CMD_READ_VERSION,
                                     std::vector<std::uint8_t>(version.begin(), version.end()));
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const CliOutcome outcome = runCli({"backup", path});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(outcome.out, QStringLiteral("backup: %1\n").arg(path));
        QCOMPARE(calls(), linked(kInfoReads));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json.value("backup").toString(), QStringLiteral("veyractl"));
        const QDateTime time = QDateTime::fromString(json.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc());
        QCOMPARE(json.value("version").toString(), QString::fromLatin1(version));
        QCOMPARE(json.value("status").toObject().value("seal").toInt(), 1);
        QCOMPARE(json.value("status").toObject().value("fullType").toObject().value("text").toString(),
                 QStringLiteral("1kg(默认)"));
        // What was backed up can be restored as it is.
        QVERIFY(runCli({"restore", path, "--dry-run"}).exit == 0);
    }

    void failedBackupLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = writeJson(dir, "b.json", "old");
        doubleRecorder().scriptResult("Tamo_ModuleSend", 1);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_FRAMING); // the status read
        const CliOutcome outcome = runCli({"backup", path, "--force"});
        QCOMPARE(outcome.exit, 1);
        QVERIFY(outcome.err.contains(QStringLiteral("read status: Fail! Error Code:0105")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }

    void helpNamesEveryCommandAndSendsNothing()
    {
        const CliOutcome outcome = runCli({"--help"});
        QCOMPARE(outcome.exit, 0);
        for (const char* command :
             {"status",    "version",     "cert-version",  "region", "wind-level", "seal",
              "work-mode", "fall-repair", "send-mode",     "ad-sn",  "module-sn",  "cal-points",
              "gravity",   "info",        "zero",          "tare",   "exit-tare",  "pretare",
              "rate",      "unit",        "power-on-zero", "watch",  "full-scale", "precision",
              "backup",    "restore",     "soft-switch",   "ports",  "scan"})
            QVERIFY2(outcome.out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command))), command);
        QVERIFY(!outcome.out.contains(QStringLiteral("--library"))); // for tests only
        QCOMPARE(calls(), QStringList());
    }

    // A file is written by the recording's rule: continued, never cut, a header only when new;
    // lines end as they were made (no CR CR LF), in either format.
    void watchContinuesItsFile_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("csv") << false;
        QTest::newRow("json lines") << true;
    }

    void watchContinuesItsFile()
    {
        QFETCH(bool, json);
        QTemporaryDir dir;
        const QString file = dir.filePath(json ? QStringLiteral("f.jsonl") : QStringLiteral("f.csv"));
        for (int run = 0; run < 2; ++run) {
            std::thread library([] {
                waitForCall("Tamo_SetAutoMode");
                fireModuleReport("N,S,,kg,1.000,0.000,1.000");
                StopRequest::raise();
            });
            const QStringList arguments{"watch", "--out", file};
            const CliOutcome outcome = runCli(arguments);
            library.join();
            QCOMPARE(outcome.exit, 0);
            doubleRecorder().reset();
        }
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        const QByteArray lineEnd = json ? QByteArray("\n") : QByteArray("\r\n");
        QCOMPARE(bytes.count(lineEnd), json ? 2 : 3); // two reports, and the CSV header once
        QVERIFY(!bytes.contains("\r\r"));
        QCOMPARE(bytes.count("time"), json ? 2 : 1);
    }

    void watchWritesEachReportAsItComes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.csv"));
        // The library's reader thread: reports once active upload is on, then Ctrl+C.
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport("T,S,,kg,1.000,0.500,1.500");
            doubleRecorder().fireModuleReport("ignored: no length", 0);
            fireFactoryReportOfEveryField();
            fireOrvoReport("S,1,0,1,kg");
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"watch", "--out", file});
        library.join();
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(outcome.out, QString()); // the lines went to the file
        QCOMPARE(outcome.err, QStringLiteral("watch: 3 reports\n"));
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The lines of the window's recording.
        const QStringList written = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(written.size(), 5); // header, three reports, and the end of the last line
        QCOMPARE(written[0] + QStringLiteral("\r\n"), QString::fromUtf8(csvHeaderLine()));
        QVERIFY(written[1].endsWith(QStringLiteral(",module,T,S,,kg,1.000,0.500,1.500,,,,,,,")));
        QVERIFY(
            written[2].endsWith(QStringLiteral(",factory,102,S,Z,千克,1.5,0.0,1.5,0x81,0,21500,15,1,2,3")));
        QVERIFY(written[3].endsWith(QStringLiteral(",orvo,,S,,kg,1,0,1,,,,,,,")));
        QCOMPARE(written[4], QString());
        // Local time with milliseconds and the offset from UTC.
        QVERIFY2(
            QDateTime::fromString(written[1].section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs).isValid(),
            qPrintable(written[1]));
        // The callbacks are set before the port opens; active upload once the module answered.
        QCOMPARE(calls().mid(0, 6),
                 (QStringList{"Tamo_SetModuleCallBack", "Tamo_SetOrvoCallBack", "Tamo_SetCallBack FACTORY",
                              kOpen, kProbe, "Tamo_SetAutoMode"}));
        QCOMPARE(calls().last(), kClose);
    }

    void watchWithJsonWritesOneObjectPerLine()
    {
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport("N,U,Z,kg,0.005,0.000,0.005");
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"watch", "--json"});
        library.join();
        QCOMPARE(outcome.exit, 0);
        const QStringList written = lines(outcome.out);
        QCOMPARE(written.size(), 1); // no header
        const QJsonObject row = QJsonDocument::fromJson(written[0].toUtf8()).object();
        QCOMPARE(row.value("kind").toString(), QStringLiteral("module"));
        QCOMPARE(row.value("state").toString(), QStringLiteral("U"));
        QCOMPARE(row.value("zero").toString(), QStringLiteral("Z"));
        QCOMPARE(row.value("net").toDouble(), 0.005);
    }

    void watchEndsAfterItsDuration()
    {
        const CliOutcome outcome = runCli({"watch", "--duration", "0.2"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(lines(outcome.out).size(), 1); // the header alone: no reports came
        QCOMPARE(calls().last(), kClose);
    }

    void watchAfterItEndedWritesNoMore()
    {
        QVERIFY(runCli({"watch", "--duration", "0.1"}).exit == 0);
        // A report the library delivers late finds no watch: nothing is written, nothing breaks.
        fireModuleReport("N,S,,kg,0,0,0");
        QCOMPARE(runCli({"zero"}).out, QStringLiteral("zero: OK\n"));
    }

    void watchOutputThatCannotBeWritten()
    {
        const CliOutcome outcome = runCli({"watch", "--out", "/nonexistent-dir/f.csv"});
        QCOMPARE(outcome.exit, 1);
        QVERIFY(outcome.err.contains(QStringLiteral("cannot write /nonexistent-dir/f.csv")));
        QCOMPARE(calls(), QStringList()); // nothing sent, the port never opened
    }

    // scan: each port at each rate until a module answers there, then its identity. A port
    // that cannot be opened is not tried at other rates; a rate the port refuses is passed over.
    void scanTriesEachRateUntilAModuleAnswers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("openResults");       // in call order; then 1
        QTest::addColumn<QList<int>>("moduleSendResults"); // likewise
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("exit"); // 1: no module answered
        const int timeout = VEYRA_ERR_TIMEOUT;
        const auto tried = [](const QString& openText) {
            return QStringList{"Tamo_Open " + openText, kProbe};
        };
        const QString found = QStringLiteral(" at %1: version KIV-M2 FW 2.3.7, moduleSn MK2-0000000001, "
                                             "adSn AD202612170001");
        QTest::newRow("a module at the default rate")
            << QStringList{"scan", "COM7"} << QList<int>{} << QList<int>{}
            << tried("COM7:115200") + kIdentityReads + QStringList{kClose}
            << QStringList{"COM7" + found.arg(115200)} << 0;
        QStringList everyRate;
        for (const char* rate : {"115200", "9600", "19200", "38400", "56700"})
            everyRate << tried(QStringLiteral("COM7:") + QLatin1String(rate)) << kClose;
        QTest::newRow("no answer at the window's rates, the most common first")
            << QStringList{"scan", "COM7"} << QList<int>{} << QList<int>(5, timeout) << everyRate
            << QStringList{"COM7: no answer at 115200, 9600, 19200, 38400, 56700"} << 1;
        QTest::newRow("the rates given, in their order, each once")
            << QStringList{"scan", "/dev/ttyUSB0", "--rates", "38400,1200,38400"} << QList<int>{}
            << QList<int>{timeout}
            << tried("/dev/ttyUSB0:38400") + QStringList{kClose} + tried("/dev/ttyUSB0:1200") +
                   kIdentityReads + QStringList{kClose}
            << QStringList{"/dev/ttyUSB0" + found.arg(1200)} << 0;
        QTest::newRow("a refusal is a module's answer too")
            << QStringList{"scan", "COM7"} << QList<int>{}
            << QList<int>{VEYRA_ERR_UPGRADE_MODE, VEYRA_ERR_UPGRADE_MODE}
            << tried("COM7:115200") + QStringList{"send 0x50040000 0 reply", kClose}
            << QStringList{"COM7 at 115200: read version: Fail! Error Code:010B (the module stays in its "
                           "upgrade mode: download the programme again)"}
            << 0;
        QTest::newRow("a port in use is not tried at other rates")
            << QStringList{"scan", "COM7", "COM8", "--rates", "9600,19200"}
            << QList<int>{VEYRA_ERR_PORT_IN_USE} << QList<int>{timeout, timeout}
            << QStringList{"Tamo_Open COM7:9600"} + tried("COM8:9600") + QStringList{kClose} +
                   tried("COM8:19200") + QStringList{kClose}
            << QStringList{"COM7: open COM7:9600: Fail! Error Code:010D (the port is in use by another "
                           "program (the window may hold it: press 关闭 there))",
                           "COM8: no answer at 9600, 19200"}
            << 1;
        QTest::newRow("a rate the port refuses is passed over")
            << QStringList{"scan", "COM7", "--rates", "56700,9600"} << QList<int>{VEYRA_ERR_OPEN_FAILED}
            << QList<int>{timeout}
            << QStringList{"Tamo_Open COM7:56700"} + tried("COM7:9600") + QStringList{kClose}
            << QStringList{"COM7: no answer at 9600 (the port refused 56700)"} << 1;
        QTest::newRow("a module on the second port")
            << QStringList{"scan", "COM7", "COM8", "--rates", "9600"} << QList<int>{} << QList<int>{timeout}
            << tried("COM7:9600") + QStringList{kClose} + tried("COM8:9600") + kIdentityReads +
                   QStringList{kClose}
            << QStringList{"COM7: no answer at 9600", "COM8" + found.arg(9600)} << 0;
    }

    void scanTriesEachRateUntilAModuleAnswers()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, openResults);
        QFETCH(QList<int>, moduleSendResults);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, shown);
        QFETCH(int, exit);
        for (int result : openResults)
            doubleRecorder().scriptResult("Tamo_Open", result);
        for (int result : moduleSendResults)
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        scriptIdentity();
        const CliOutcome outcome = runCli(args);
        QCOMPARE(calls(), sent);
        QCOMPARE(lines(outcome.out), shown);
        QCOMPARE(outcome.exit, exit);
        QCOMPARE(outcome.err, exit == 0 ? QString() : QStringLiteral("veyractl: scan: no module answered\n"));
    }

    // A module that does not answer at a rate holds the library's read until its time-out;
    // the scan closes the port sooner, which ends the read, and goes on.
    void scanEndsATryWithoutAnswerByClosingThePort()
    {
        doubleRecorder().holdModuleSends(true);
        const CliOutcome outcome = runCli({"scan", "COM7", "--rates", "9600,115200"});
        QCOMPARE(calls(), (QStringList{"Tamo_Open COM7:9600", kProbe, kClose, "Tamo_Open COM7:115200", kProbe,
                                       kClose}));
        QCOMPARE(outcome.out, QStringLiteral("COM7: no answer at 9600, 115200\n"));
        QCOMPARE(outcome.exit, 1);
    }

    void scanInJson()
    {
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_IN_USE);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        scriptIdentity();
        const CliOutcome outcome =
            runCli({"--json", "scan", "COM7", "/dev/ttyUSB0", "--rates", "9600,38400"});
        QCOMPARE(outcome.exit, 0);
        const QJsonObject json = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        QCOMPARE(json.value("command").toString(), QStringLiteral("scan"));
        QCOMPARE(json.value("ok").toBool(), true);
        QVERIFY(!json.contains("port")); // no port of --port was used
        QCOMPARE(json.value("rates").toArray(), (QJsonArray{9600, 38400}));
        const QJsonArray ports = json.value("ports").toArray();
        QCOMPARE(ports.size(), 2);
        const QJsonObject inUse{
            {"path", "COM7"},
            {"label", "COM7"},
            {"answered", false},
            {"error", QJsonObject{{"code", VEYRA_ERR_PORT_IN_USE},
                                  {"codeText", "Error Code:010D"},
                                  {"step", "open COM7:9600"},
                                  {"exit", 1},
                                  {"reason", "the port is in use by another program (the window may "
                                             "hold it: press 关闭 there)"},
                                  {"message", "open COM7:9600: Fail! Error Code:010D (the port "
                                              "is in use by another program (the window may "
                                              "hold it: press 关闭 there))"}}}};
        QCOMPARE(ports[0].toObject(), inUse);
        const QJsonObject module{
            {"path", "/dev/ttyUSB0"},  {"label", "/dev/ttyUSB0"},      {"answered", true},
            {"rate", 38400},           {"version", "KIV-M2 FW 2.3.7"}, {"moduleSn", "MK2-0000000001"},
            {"adSn", "AD202612170001"}};
        QCOMPARE(ports[1].toObject(), module);
    }

    // ports and scan look at the ports the window lists after COM9: the machine's, then
    // the links of the port directory by number.
    void portsListsWhatTheWindowLists()
    {
        PortDirectory dir;
        dir.link("COM12", "/dev/zero");
        dir.link("COM3", "/dev/null");
        dir.link("COM4", "/nonexistent-device"); // its device has gone
        QStringList shown;
        for (const FoundPort& port : machineSerialPorts())
            shown << port.label;
        shown << QStringLiteral("COM3 → /dev/null") << QStringLiteral("COM12 → /dev/zero");
        const CliOutcome outcome = runCli({"ports"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(lines(outcome.out), shown);
        QCOMPARE(calls(), QStringList()); // the library is not needed

        const QJsonObject json = QJsonDocument::fromJson(runCli({"ports", "--json"}).out.toUtf8()).object();
        const QJsonArray ports = json.value("ports").toArray();
        QCOMPARE(ports.size(), shown.size());
        QCOMPARE(ports.last().toObject(),
                 (QJsonObject{{"path", dir.path("COM12")}, {"label", QStringLiteral("COM12 → /dev/zero")}}));
    }

    void scanGoesOverTheFoundPorts()
    {
        PortDirectory dir;
        dir.link("COM3", "/dev/null");
        QStringList sent;
        for (const FoundPort& port : machineSerialPorts()) { // none of them opens here
            doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_NOT_FOUND);
            sent << QStringLiteral("Tamo_Open %1:9600").arg(port.path);
        }
        scriptIdentity();
        const CliOutcome outcome = runCli({"scan", "--rates", "9600"});
        QCOMPARE(outcome.exit, 0);
        sent << "Tamo_Open " + dir.path("COM3") + ":9600" << kProbe << kIdentityReads << kClose;
        QCOMPARE(calls(), sent);
        QCOMPARE(lines(outcome.out).last(),
                 dir.path("COM3") +
                     " at 9600: version KIV-M2 FW 2.3.7, moduleSn MK2-0000000001, adSn AD202612170001");
    }

    // The same refusals through the program itself; the double traces every call it gets.
    // These run last: QProcess starts its child with clone(CLONE_VM | CLONE_VFORK), and
    // ThreadSanitizer's fork handling, run in that child, marks this whole process as
    // forked, so any later test that starts a thread dies and race checking stops.
    void badArgumentsSendNothingFromTheProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("g of abc") << QStringList{"gravity", "set", "abc", "9.8"};
        QTest::newRow("full scale 200") << QStringList{"full-scale", "200", "4"};
        QTest::newRow("serial number of 15 characters") << QStringList{"module-sn", "ABCDEFGHIJKLMNO"};
        QTest::newRow("unknown unit") << QStringList{"unit", "stone"};
    }

    void badArgumentsSendNothingFromTheProgram()
    {
        QFETCH(QStringList, args);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VEYRA_DOUBLE_TRACE"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VEYRACTL_PATH),
                      QStringList{QStringLiteral("--library=" VEYRA_DOUBLE_PATH)} + args);
        QVERIFY(program.waitForFinished(30000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QVERIFY2(err.contains(QStringLiteral("Usage: veyractl")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("[VeyraDouble]")), qPrintable(err));
        QVERIFY(program.readAllStandardOutput().isEmpty());
    }

    void theDoubleTracesWhatTheProgramSends()
    {
        // The check above can fail: a run that does send shows the double's trace.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VEYRA_DOUBLE_TRACE"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VEYRACTL_PATH),
                      {QStringLiteral("--library=" VEYRA_DOUBLE_PATH), "unit", "5"});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("[VeyraDouble] Tamo_SetUnit")), qPrintable(err));
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), QStringLiteral("unit: OK\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_cli_commands.moc"
