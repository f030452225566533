// veyractl as a user runs it: the program itself with the real libVeyraSDK
// beside it, against kivsim on a private port directory.
#include "Harness.h"
#include "ModuleReadouts.h"
#include "ServiceRecordLines.h"
#include "VeyractlRun.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Output that cannot be parsed becomes an empty object, so the checks that follow fail on a
// missing key.
QJsonObject jsonOf(const Run& run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// The lines of a CSV file, which end in CR LF.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    // A file that does not exist yet gives no lines. The tests that poll a file while the program
    // starts depend on this.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file whose last line is complete yields an empty string at the end, so the size is the
    // header, the reports and one more. A line still being written shows up as a last element that
    // is not empty.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

// A programme file of `size` bytes that are not all alike.
bool writeImage(const QString& path, qsizetype size)
{
    QFile file(path);
    QByteArray bytes(size, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern. Byte 0 is 0, while
    // byte 256 is 1792 + 1, which leaves 1 in a char.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    // Opening for writing truncates, so the same name can be used again. A short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == size;
}

// The shape that a coded setting has in the JSON: the number the module keeps and the text shown
// for it.
QJsonObject item(int value, const QString& text)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

// An unreadable file and an empty one give the same result, so compare with content known not to
// be empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both values are in millionths: 9.8 is 9800000. Zero in both is the cleared state.
QJsonObject gravity(int calibration, int use)
{
    return {{QStringLiteral("calibration"), calibration}, {QStringLiteral("use"), use}};
}

// What `info` reads, without the lines about the run itself.
QJsonObject moduleState(QJsonObject json)
{
    // An `info` output and a backup file hold the same settings but differ in these keys. With
    // them gone, the two can be compared directly to show that a restore brought everything back.
    for (const char* key : {"command", "port", "ok", "time", "backup", "formatVersion"})
        json.remove(QLatin1String(key));
    return json;
}

} // namespace

// The module's state lives in the simulator while each veyractl run is a process of its own, so a
// setting read back by a second run was really stored by the module. Lines sent to the simulator's
// input stand for what happens at the scale: a load, a knock, an unplugged cable. Each test and
// data row begins with a fresh simulator, but the temporary files stay for the whole class, so
// tests use file names of their own.
class TestE2eCli : public QObject {
    Q_OBJECT

  private:
    // The order of the members matters at the end as well: they are destroyed in reverse, so the
    // simulator goes before its directory.
    veyra::test::RuntimeDir m_dir; // first: kivsim and the library look here
    std::unique_ptr<veyra::test::Simulator> m_sim;
    // One directory for all tests. A backup refuses a file that exists and a record grows with
    // each command, so a name shared by two tests would let one disturb the other.
    QTemporaryDir m_files;

    // A failed check in here returns from this function only. When init() made the call, Qt Test
    // then skips the test function itself.
    void startSimulator(const std::vector<std::string>& extra = {})
    {
        m_sim.reset(); // one module on COM2 at a time
        std::vector<std::string> args{"--port", "COM2", "--noise", "0"};
        // The extra options come after the defaults, so `--noise 0.01` takes effect over the
        // `--noise 0` before it.
        args.insert(args.end(), extra.begin(), extra.end());
        m_sim = std::make_unique<veyra::test::Simulator>(VEYRA_KIVSIM_PATH, args);
        QVERIFY(m_sim->ready());
    }

  private slots:
    // Every row starts from the state of delivery, for instance firmware 2.3.7, which the download
    // tests count up from.
    void init() { startSimulator(); }
    void cleanup() { m_sim.reset(); }

    void infoJsonIsTheSimulatorsState()
    {
        // Replaces the simulator that init() started; the seal is an option of the start.
        startSimulator({"--seal"});
        const Run run = veyractl({"info", "--json"});
        QCOMPARE(run.exit, 0);
        const QJsonObject json = jsonOf(run);
        QCOMPARE(json.value("ok").toBool(), true);
        // The module as kivsim delivers it (docs/simulator.md), sealed.
        const QJsonObject status{{"seal", 1},       {"softProtect", 1},
                                 {"fullValue", 15}, {"fullType", item(4, "1kg(默认)")},
                                 {"tempComp", 0},   {"precision", item(5, "2量程中精度")}};
        // Objects are compared as a whole, so a key too many fails just like a wrong value.
        QCOMPARE(json.value("status").toObject(), status);
        QCOMPARE(json.value("version").toString(), QStringLiteral("KIV-M2 FW 2.3.7"));
        QCOMPARE(json.value("certVersion").toString(), QStringLiteral("KIV-M2 LCD 1.0.3"));
        QCOMPARE(json.value("region").toObject(), item(0, "中国"));
        QCOMPARE(json.value("windLevel").toObject(), item(0, "0"));
        // The default of -1 tells a real 0 from a missing key, which would otherwise read as 0
        // too.
        QCOMPARE(json.value("softSwitch").toInt(-1), 0);
        QCOMPARE(json.value("seal").toInt(), 1);
        QCOMPARE(json.value("workMode").toObject(), item(0, "正常"));
        QCOMPARE(json.value("fallRepair").toInt(-1), 0);
        QCOMPARE(json.value("sendMode").toString(), QStringLiteral("OFF/01"));
        QCOMPARE(json.value("adSn").toString(), QStringLiteral("AD202612170001"));
        QCOMPARE(json.value("moduleSn").toString(), QStringLiteral("MK2-0000000001"));
        const QJsonObject calPoints{{"zero", 100000}, {"half", 250000}, {"full", 400000}};
        QCOMPARE(json.value("calPoints").toObject(), calPoints);
        const QJsonObject gravity{{"calibration", 0}, {"use", 0}};
        QCOMPARE(json.value("gravity").toObject(), gravity);

        // A change on the module's side shows in the next read.
        m_sim->send("seal 0");
        // The simulator takes its input in its own time, so the read is repeated, a new veyractl
        // each time, until the change shows or 10 s have passed.
        QTRY_COMPARE_WITH_TIMEOUT(veyractl({"seal"}).out, QStringLiteral("seal: 0\n"), 10000);
    }

    // Every read of the readouts is a command the module answers, its value under its key, and
    // `info` gives the values of those it takes: a new read is walked here without a row of its own.
    void everyReadAnswersUnderItsKey_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        // The rows come from the program's own table of reads. newRow copies the name, so the
        // temporary string may go afterwards.
        for (const ModuleReadout& read : kModuleReadouts)
            QTest::newRow(std::string(read.readName).c_str())
                << QString::fromLatin1(read.readName) << QString::fromLatin1(read.key);
    }

    void everyReadAnswersUnderItsKey()
    {
        QFETCH(QString, command);
        QFETCH(QString, key);
        const Run run = veyractl({command, "--json"});
        QCOMPARE(run.exit, 0);
        const QJsonObject json = jsonOf(run);
        // Both checks are needed: a missing key gives an undefined value, for which isNull() is
        // false.
        QVERIFY2(json.contains(key), qPrintable(run.out));
        QVERIFY(!json.value(key).isNull());
    }

    void infoGivesTheReadsItTakes()
    {
        const Run run = veyractl({"info", "--json"});
        QCOMPARE(run.exit, 0);
        const QJsonObject json = jsonOf(run);
        // The comparison works in both directions: a read marked for `info` must be there, and one
        // that is not marked must be absent.
        for (const ModuleReadout& read : kModuleReadouts)
            QVERIFY2(json.contains(QString::fromLatin1(read.key)) == read.joins.info, read.key.data());
    }

    void settingsReadBack_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("shown");
        // A setting can be given by its text and is shown with number and text: 检定 is 2. For the
        // wind level the text is the number again, hence `2 2`.
        QTest::newRow("work mode") << QStringList{"work-mode", "检定"} << QStringList{"work-mode"}
                                   << "workMode: 2 检定\n";
        QTest::newRow("wind level") << QStringList{"wind-level", "2"} << QStringList{"wind-level"}
                                    << "windLevel: 2 2\n";
        QTest::newRow("region") << QStringList{"region", "泰国"} << QStringList{"region"}
                                << "region: 5 泰国\n";
        QTest::newRow("module serial number, unprotected around it")
            << QStringList{"module-sn", "MK2-0000000042"} << QStringList{"module-sn"}
            << "moduleSn: MK2-0000000042\n";
    }

    void settingsReadBack()
    {
        QFETCH(QStringList, set);
        QFETCH(QStringList, read);
        QFETCH(QString, shown);
        const Run setting = veyractl(set);
        QCOMPARE(setting.exit, 0);
        QCOMPARE(setting.out, set[0] + QStringLiteral(": OK\n"));
        // Read by a second process, so the value comes from the module and not from something the
        // setter remembered.
        QCOMPARE(veyractl(read).out, shown);
    }

    void gravitySetReadsBack()
    {
        const Run set = veyractl({"gravity", "set", "9.7887", "9.8015"});
        QCOMPARE(set.exit, 0);
        QCOMPARE(set.out, QStringLiteral("gravity: OK\n"));
        // The values are stored in millionths: 9.7887 becomes 9788700 and 9.8015 becomes 9801500.
        const QString stored = QStringLiteral("gravity.calibration: 9788700\ngravity.use: 9801500\n");
        QCOMPARE(veyractl({"gravity"}).out, stored);
        // A value out of range is refused here and never reaches the module.
        QCOMPARE(veyractl({"gravity", "set", "9.6", "9.8"}).exit, 2);
        QCOMPARE(veyractl({"gravity"}).out, stored);
        // The setting needs the unprotected state for a moment; a 1 here shows that the protection
        // is back on afterwards.
        QVERIFY(veyractl({"status"}).out.contains(QStringLiteral("status.softProtect: 1")));
    }

    void fullScaleAndPrecisionShowInTheStatus()
    {
        // The magnitude and the precision are given by their texts; the status shows that 10kg was
        // sent as 5 and 1量程低精度 as 9.
        QCOMPARE(veyractl({"full-scale", "30", "10kg"}).exit, 0);
        QCOMPARE(veyractl({"precision", "1量程低精度"}).exit, 0);
        const QStringList status = veyractl({"status"}).out.split(QLatin1Char('\n'));
        QVERIFY(status.contains(QStringLiteral("status.fullValue: 30")));
        QVERIFY(status.contains(QStringLiteral("status.fullType: 5 10kg")));
        QVERIFY(status.contains(QStringLiteral("status.precision: 9 1量程低精度")));
        QVERIFY(status.contains(QStringLiteral("status.softProtect: 1"))); // protected again afterwards
    }

    void protectedSettingWithoutUnprotectIsRefused()
    {
        const Run run = veyractl({"--no-unprotect", "precision", "0"});
        QCOMPARE(run.exit, 1);
        // The whole error output is compared, so the refusal is one line with nothing about usage
        // after it: the command was right, the module said no.
        QCOMPARE(
            run.err,
            QStringLiteral("veyractl: set precision: Fail! Error Code:0112 (the module refused: protected; "
                           "the setting needs the unprotected state)\n"));
        // Still 5, the value of delivery. The space at the end keeps a longer number that starts
        // with 5 from matching.
        QVERIFY(veyractl({"status"}).out.contains(QStringLiteral("status.precision: 5 ")));
    }

    // A drop moved the cell's zero: learn zero puts it right, and the stable reading shows it.
    void knockedCellPutRightWithLearnZero()
    {
        m_sim->send("shift 3000");
        const Run knocked = veyractl({"--json", "weight", "--stable"});
        QCOMPARE(knocked.exit, 0);
        const QJsonObject before = QJsonDocument::fromJson(knocked.out.toUtf8()).object();
        // The platform is empty, so a net weight of 0.01 or more, in either direction, can only
        // come from the shifted zero.
        QVERIFY2(qAbs(before.value("net").toDouble()) >= 0.01, qPrintable(knocked.out));

        const QString record = m_files.filePath(QStringLiteral("learn.jsonl"));
        const Run learned = veyractl({"--json", "learn", "zero", "--record", record});
        QCOMPARE(learned.exit, 0);
        const QJsonObject points = QJsonDocument::fromJson(learned.out.toUtf8()).object();
        // The zero point must differ between the two reads of the same run, which shows that the
        // module took the new one.
        QVERIFY(points.value("before").toObject().value("calPoints").toObject().value("zero") !=
                points.value("after").toObject().value("calPoints").toObject().value("zero"));
        QStringList steps;
        // The record must hold these three steps in this order, the learning between entering and
        // leaving the unprotected state.
        for (const QJsonObject& line : recordLines(record))
            steps << line.value("what").toString() + QLatin1Char(' ') + line.value("result").toString();
        QCOMPARE(steps,
                 (QStringList{"enter unprotected state OK", "learn zero OK", "leave unprotected state OK"}));

        const Run after = veyractl({"--json", "weight", "--stable"});
        QCOMPARE(after.exit, 0);
        const QJsonObject reading = QJsonDocument::fromJson(after.out.toUtf8()).object();
        // A default of -1 makes a missing weight fail where 0.0 is expected.
        QCOMPARE(reading.value("net").toDouble(-1), 0.0);
        QCOMPARE(reading.value("atZero").toBool(), true);
        QCOMPARE(reading.value("stable").toBool(), true);
    }

    void weightExitStatusForAScript_data()
    {
        QTest::addColumn<QString>("input"); // a line for kivsim's input
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("state");
        // 16 kg on the 15 kg scale is overload, state F. Noise of 0.01 keeps the state at U until
        // the one second of --timeout is over.
        QTest::newRow("overload: 4") << "load 16" << 4 << "F";
        QTest::newRow("never settles: 3") << "noise 0.01" << 3 << "U";
    }

    void weightExitStatusForAScript()
    {
        QFETCH(QString, input);
        QFETCH(int, exit);
        QFETCH(QString, state);
        m_sim->send(input.toStdString());
        QTest::qWait(1500); // the platform settles
        const Run run = veyractl({"--json", "weight", "--stable", "--timeout", "1"});
        QCOMPARE(run.exit, exit);
        // The reading is printed along with the failure status, so a script can see why the wait
        // did not succeed.
        QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).object().value("state").toString(), state);
    }

    void moduleRefusalsSayWhy_data()
    {
        QTest::addColumn<QStringList>("simulator"); // options, then lines for its input
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("message");
        // This row needs noise from the start and so gives an option; the others give lines for
        // the running simulator.
        QTest::newRow("not stable")
            << QStringList{"--noise", "0.01"} << QStringList{"tare"}
            << "tare: Fail! Error Code:0110 (the module refused: the weight is not stable; "
               "wait until it settles)";
        // The module refuses to zero with 3 kg on the platform, and the message adds what to do
        // about it.
        QTest::newRow("outside the zero range") << QStringList{"add 3"} << QStringList{"zero"}
                                                << "zero: Fail! Error Code:0111 (the module refused: the "
                                                   "weight is outside the zero range; empty the "
                                                   "platform)";
        QTest::newRow("out of range, overflow")
            << QStringList{"load 16"} << QStringList{"tare"}
            << "tare: Fail! Error Code:0113 (the module refused: the weight or value is out of range)";
        QTest::newRow("protected")
            << QStringList{} << QStringList{"--no-unprotect", "full-scale", "20", "4"}
            << "set full-scale: Fail! Error Code:0112 (the module refused: protected; the "
               "setting needs the unprotected state)";
    }

    void moduleRefusalsSayWhy()
    {
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, command);
        QFETCH(QString, message);
        // The first entry decides for the whole row: options mean a new simulator, other entries
        // are sent to the one init() started. A row therefore holds only one kind.
        if (!simulator.isEmpty() && simulator.first().startsWith(QLatin1String("--"))) {
            std::vector<std::string> options;
            for (const QString& option : simulator)
                options.push_back(option.toStdString());
            startSimulator(options);
        } else {
            for (const QString& line : simulator)
                m_sim->send(line.toStdString());
            QTest::qWait(1500); // the platform settles
        }
        const Run run = veyractl(command);
        qInfo("%s", qPrintable(run.err.trimmed()));
        // A refusal by the module gives status 1, whatever its reason; the code and the text tell
        // the reasons apart.
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err, QStringLiteral("veyractl: ") + message + QLatin1Char('\n'));
    }

    void portOpenFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("does not exist")
            << "COM77"
            << "open COM77:115200: Fail! Error Code:010C (no such port: no device or "
               "link of that name (is kivsim running, the adapter plugged in?))";
        // HOLDER stands for a process number that is known only once the other veyractl runs; it
        // is filled in further down.
        QTest::newRow("in use by another program")
            << "COM2"
            << "open COM2:115200: Fail! Error Code:010D (the port is in use by another program (the window "
               "may "
               "hold it: press 关闭 there)); veyractl (process HOLDER) holds it";
        QTest::newRow("not accessible")
            << "LOCKED"
            << "open LOCKED:115200: Fail! Error Code:010E (this user may not open "
               "the port (add the user to the group dialout))";
        QTest::newRow("not a serial device")
            << "FILE"
            << "open FILE:115200: Fail! Error Code:010F (that name is not a serial device)";
    }

    void portOpenFailuresSayWhy()
    {
        QFETCH(QString, port);
        QFETCH(QString, message);
        if (port == QLatin1String("LOCKED")) {
            // File permissions do not bind root, so the open would not be refused for the reason
            // tested here.
            if (::getuid() == 0)
                QSKIP("root may open any file: not accessible needs another user");
            const QString file = m_files.filePath(QStringLiteral("locked"));
            QFile locked(file);
            QVERIFY(locked.open(QIODevice::WriteOnly) && locked.write("x") == 1);
            locked.close();
            // Takes away every permission, also the owner's, which makes the file impossible to
            // open for the user who created it.
            QVERIFY(locked.setPermissions(QFileDevice::Permissions()));
            message.replace(QLatin1String("LOCKED"), file);
            port = file;
        }
        if (port == QLatin1String("FILE")) {
            // A readable and writable file that is no terminal device, so the open fails on the
            // kind of file and not on the access.
            const QString file = m_files.filePath(QStringLiteral("plain.txt"));
            QFile plain(file);
            QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("not a line\n") > 0);
            message.replace(QLatin1String("FILE"), file);
            port = file;
        }
        QProcess holder; // the window or another veyractl holding the port
        if (QTest::currentDataTag() == QByteArray("in use by another program")) {
            holder.start(QStringLiteral(VEYRACTL_PATH), {"watch", "--duration", "20"});
            // A running process may not have the port yet. Its first output from watch shows that
            // it got that far, and only then is the second program started.
            QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::Running && holder.waitForReadyRead(500),
                                     10000);
        }
        // In the other rows no holder was started and the message has no HOLDER, so nothing is
        // replaced.
        message.replace(QLatin1String("HOLDER"), QString::number(holder.processId()));
        const Run run = veyractl({"--port", port, "version"});
        qInfo("%s", qPrintable(run.err.trimmed()));
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.err, QStringLiteral("veyractl: ") + message + QLatin1Char('\n'));
        // The holder would go on for up to 20 s; the interrupt ends it now, so the port is free
        // for the next row.
        if (holder.state() != QProcess::NotRunning) {
            ::kill(pid_t(holder.processId()), SIGINT);
            QVERIFY(holder.waitForFinished(10000));
        }
    }

    void comNumbersOutsideTheRangeAreBadUsage()
    {
        // The two values just outside the range 1 to 255. They are refused as bad usage, status 2,
        // before any port is looked for; more text may follow the first line.
        for (const char* port : {"COM0", "COM256"}) {
            const Run run = veyractl({"--port", port, "version"});
            QCOMPARE(run.exit, 2);
            QVERIFY2(
                run.err.startsWith(QStringLiteral("veyractl: --port: %1 is not a port; COM1 to COM255 are\n")
                                       .arg(QLatin1String(port))),
                qPrintable(run.err));
        }
    }

    // The port list shows the simulator's link; a scan finds the module at its rate only,
    // as over a real line, and leaves it answering.
    void scanFindsTheModuleAtItsRateOnly()
    {
        // With a strict rate the simulator answers at 38400 only, so a scan at another rate gets
        // nothing, as from real hardware.
        startSimulator({"--baud", "38400", "--strict-rate"});
        const QString link = QString::fromStdString(m_dir.path()) + QStringLiteral("/veyra/COM2");
        // The label of a link names its target, here the device behind the simulator's COM2.
        const QString label = QStringLiteral("COM2 → ") + QString::fromStdString(m_sim->device());
        const Run ports = veyractl({"ports"});
        QCOMPARE(ports.exit, 0);
        QVERIFY2(ports.out.split(QLatin1Char('\n')).contains(label), qPrintable(ports.out));
        const QJsonArray listed = jsonOf(veyractl({"ports", "--json"})).value("ports").toArray();
        // Checked with contains() because the machine may have other ports of its own in the list.
        QVERIFY(listed.contains(QJsonObject{{"path", link}, {"label", label}}));

        // The link as ports gives it, at the window's rates.
        const Run found = veyractl({"scan", link, "--json"});
        QCOMPARE(found.exit, 0);
        const QJsonArray scanned = jsonOf(found).value("ports").toArray();
        QCOMPARE(scanned.size(), 1);
        const QJsonObject module{{"path", link},
                                 {"label", link},
                                 {"answered", true},
                                 {"rate", 38400},
                                 {"version", "KIV-M2 FW 2.3.7"},
                                 {"moduleSn", "MK2-0000000001"},
                                 {"adSn", "AD202612170001"}};
        QCOMPARE(scanned[0].toObject(), module);
        QCOMPARE(veyractl({"scan", "COM2"}).out,
                 QStringLiteral("COM2 at 38400: version KIV-M2 FW 2.3.7, moduleSn MK2-0000000001, "
                                "adSn AD202612170001\n"));

        // Every rate in this list is wrong for the module. The scan must say so for all of them
        // and end with status 1 instead of taking noise for an answer.
        const Run wrong = veyractl({"scan", "COM2", "--rates", "115200,9600,19200,56700,57600"});
        QCOMPARE(wrong.exit, 1);
        QCOMPARE(wrong.out, QStringLiteral("COM2: no answer at 115200, 9600, 19200, 56700, 57600\n"));
        QCOMPARE(wrong.err, QStringLiteral("veyractl: scan: no module answered\n"));
        // After five attempts at wrong rates the module still answers at its own.
        QCOMPARE(veyractl({"--port", "COM2:38400", "version"}).out,
                 QStringLiteral("version: KIV-M2 FW 2.3.7\n"));
    }

    void watchWritesOneLinePerReport()
    {
        const QString csv = m_files.filePath(QStringLiteral("f.csv"));
        const Run run = veyractl({"watch", "--duration", "2", "--out", csv});
        QCOMPARE(run.exit, 0);
        QStringList lines = fileLines(csv);
        // The file ends with a line end, so the split leaves an empty last element. Anything else
        // there would be half a line.
        QCOMPARE(lines.takeLast(), QString()); // the last line is complete
        QCOMPARE(lines.takeFirst(),
                 QStringLiteral("time,kind,mode,state,zero,unit,net,tare,gross,flags,unit_index,temp_ad,"
                                "net_x10,zero_ad,ad_filter,raw_ad"));
        // The module reports 10 times a second at its default rate.
        QVERIFY2(lines.size() >= 16 && lines.size() <= 24, qPrintable(QString::number(lines.size())));
        // The count in the closing message must be the number of lines in the file, so no report
        // was lost on the way to it.
        QCOMPARE(run.err, QStringLiteral("watch: %1 reports\n").arg(lines.size()));
        // Reports that reach the program together may share a millisecond.
        QDateTime previous;
        for (const QString& line : lines) {
            const QStringList fields = line.split(QLatin1Char(','));
            QCOMPARE(fields.size(), 16);
            QCOMPARE(fields[1], QStringLiteral("module"));
            QCOMPARE(fields[5], QStringLiteral("kg"));
            const QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
            QVERIFY2(time.isValid(), qPrintable(fields[0]));
            // The first line has no earlier time to compare with; from then on the time may stay
            // the same but never go back.
            QVERIFY2(!previous.isValid() || time >= previous, qPrintable(line));
            previous = time;
        }
        const qint64 spanMs =
            QDateTime::fromString(lines.first().section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs)
                .msecsTo(previous);
        // Twenty reports 0.1 s apart span about 1.9 s from first to last. A much smaller span
        // would mean that they were stamped when written out in one go and not when they came.
        QVERIFY2(spanMs >= 1400 && spanMs <= 2100, qPrintable(QString::number(spanMs)));
    }

    void ctrlCEndsWatchWithEveryLineWhole()
    {
        const QString csv = m_files.filePath(QStringLiteral("interrupted.csv"));
        QProcess program;
        program.start(QStringLiteral(VEYRACTL_PATH), {"rate", "10"});
        // The rate stays with the module when this run ends, and the same QProcess can be started
        // again once it has finished.
        QVERIFY(program.waitForFinished(30000) && program.exitCode() == 0); // 100 reports a second
        program.start(QStringLiteral(VEYRACTL_PATH), {"watch", "--out", csv});
        // The signal is sent only when lines are really being written, so that it falls into the
        // middle of the work.
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(csv).size() > 20, 15000);
        ::kill(pid_t(program.processId()), SIGINT);
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QStringList lines = fileLines(csv);
        QCOMPARE(lines.takeLast(), QString());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // After the empty last element is gone only the header is not a report, hence the size
        // less one.
        QCOMPARE(err, QStringLiteral("watch: %1 reports\n").arg(lines.size() - 1));
        // Fifteen commas make the sixteen columns; a line cut short by the signal would have
        // fewer.
        for (const QString& line : lines)
            QCOMPARE(line.count(QLatin1Char(',')), 15);
    }

    void downloadRaisesTheVersion_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("raised");
        // The simulator raises the last number of the programme it received, so a changed version
        // proves that the download arrived and which of the two programmes it was for.
        QTest::newRow("firmware") << QStringList{} << "version"
                                  << "version: KIV-M2 FW 2.3.8\n";
        QTest::newRow("display programme") << QStringList{"--lcd"} << "cert-version"
                                           << "certVersion: KIV-M2 LCD 1.0.4\n";
    }

    void downloadRaisesTheVersion()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, read);
        QFETCH(QString, raised);
        const QString image = m_files.filePath(QStringLiteral("image.bin"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 8192 bytes, a size that comes back in the last progress line, 8192/8192.
        QByteArray bytes(8192, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        QVERIFY(file.write(bytes) == bytes.size());
        file.close();
        const Run run = veyractl(QStringList{"download", image} + options);
        QCOMPARE(run.exit, 0);
        // Not a terminal: every event as a plain line.
        QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.first(), QStringLiteral("进入升级模式"));
        // The number of progress lines is left open; only the first event and the last three are
        // fixed.
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{"进度: 8192/8192", "成功", "结束"}));
        QCOMPARE(veyractl({read}).out, raised);
    }

    void malformedImageSendsNothing()
    {
        const QString image = m_files.filePath(QStringLiteral("bad.hex"));
        QFile file(image);
        // ZZ are not hexadecimal digits, so the record cannot be read. The refusal comes as events
        // of the download too: file error, then end.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(":10000000ZZ\n") > 0);
        file.close();
        const Run run = veyractl({"download", image});
        QCOMPARE(run.exit, 1);
        QCOMPARE(run.out, QStringLiteral("文件错误\n结束\n"));
        QVERIFY2(run.err.contains(QStringLiteral("download: Fail! Error Code:0109")), qPrintable(run.err));
        // The module was never put into its upgrade mode and still reports the old version.
        QCOMPARE(veyractl({"version"}).out, QStringLiteral("version: KIV-M2 FW 2.3.7\n"));
    }

    void refusedFilesSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message"); // FILE stands for the file's path
        QTest::newRow("empty") << "empty.bin" << QByteArray() << 1
                               << "download: Fail! Error Code:0109: FILE is empty (empty file)";
        QTest::newRow("not Intel HEX, with the line")
            << "text.hex" << QByteArray(":0100000011EE\nhello\n:00000001FF\n") << 1
            << "download: Fail! Error Code:0109: FILE is not Intel HEX: line 2: record does not start with "
               "':'";
        // One byte more than the 4 MiB that the module takes, 4194305 bytes.
        QTest::newRow("too large for the module") << "big.bin" << QByteArray(4 * 1024 * 1024 + 1, '\x11') << 1
                                                  << "download: Fail! Error Code:0109: FILE is too large for "
                                                     "the module (image larger than the module "
                                                     "takes (4 MiB))";
        // Without a name the path stays that of the directory itself, which exists but cannot be
        // read as a file.
        QTest::newRow("unreadable: a directory") << "" << QByteArray() << 1 << "download: cannot read FILE";
    }

    // The library refuses the file before anything is sent; veyractl says what is wrong with it.
    void refusedFilesSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, exit);
        QFETCH(QString, message);
        QString path = m_files.path();
        if (!name.isEmpty()) {
            path = m_files.filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        const Run run = veyractl({"download", path});
        qInfo("%s", qPrintable(run.err.section(QLatin1Char('\n'), 0, 0)));
        QCOMPARE(run.exit, exit);
        // Only the first line is compared, so that further lines of advice do not matter.
        QCOMPARE(run.err.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("veyractl: ") + QString(message).replace(QLatin1String("FILE"), path));
        QCOMPARE(veyractl({"version"}).out, QStringLiteral("version: KIV-M2 FW 2.3.7\n"));
    }

    void ctrlCStopsADownloadAndLeavesTheModuleUsable()
    {
        const QString image = m_files.filePath(QStringLiteral("large.bin"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file must be large enough that the transfer is still running when the signal
        // arrives.
        QVERIFY(file.write(QByteArray(256 * 1024, '\x5a')) == 256 * 1024); // about 25 s at 115200
        file.close();
        QProcess program;
        program.start(QStringLiteral(VEYRACTL_PATH), {"download", image});
        QByteArray shown; // what it printed so far: the check may run more than once
        // Waiting for a progress line makes sure that the module is already in its upgrade mode,
        // the state that the stop has to undo.
        QTRY_VERIFY_WITH_TIMEOUT((shown += program.readAllStandardOutput()).contains("进度"), 20000);
        ::kill(pid_t(program.processId()), SIGINT);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 6);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // The message is the only output, and it is printed before the program ends: the module
        // was taken out of the upgrade mode first.
        QCOMPARE(err, QStringLiteral("veyractl: download: stopped; the module has left its upgrade mode\n"));
        // The next program finds the module answering, its firmware unchanged.
        const Run version = veyractl({"version"});
        QCOMPARE(version.exit, 0);
        QCOMPARE(version.out, QStringLiteral("version: KIV-M2 FW 2.3.7\n"));
    }

    void everyWayOfDyingLeavesTheModuleUsable_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP, the terminal closed") << int(SIGHUP);
        QTest::newRow("SIGPIPE, | head -n 2") << int(SIGPIPE);
        // This signal cannot be caught, so nothing in the program can tell the module that the
        // download is over.
        QTest::newRow("SIGKILL, nothing of it runs") << int(SIGKILL);
    }

    // Whatever ends a download midway, the next program finds the module answering with
    // its old firmware, and a new download goes through.
    void everyWayOfDyingLeavesTheModuleUsable()
    {
        QFETCH(int, signal);
        const QString large = m_files.filePath(QStringLiteral("dying.bin"));
        QVERIFY(writeImage(large, 256 * 1024)); // about 25 s at 115200
        QProcess program;
        QProcess head; // reads two lines and goes, as `| head -n 2` does
        if (signal == SIGPIPE) {
            // The output has to be connected before the program starts. The test then cannot read
            // it itself, which is why this row watches `head` instead.
            program.setStandardOutputProcess(&head);
            head.start(QStringLiteral("head"), {"-n", "2"});
        }
        program.start(QStringLiteral(VEYRACTL_PATH), {"download", large});
        if (signal == SIGPIPE) {
            QVERIFY(head.waitForFinished(20000)); // the next line written raises SIGPIPE
            // `head` has seen two lines and has gone, so the pipe has no reader left.
            QCOMPARE(head.readAllStandardOutput().count('\n'), 2);
        } else {
            QByteArray shown;
            QTRY_VERIFY_WITH_TIMEOUT((shown += program.readAllStandardOutput()).contains("进度"), 20000);
            ::kill(pid_t(program.processId()), signal);
        }
        QVERIFY(program.waitForFinished(30000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        if (signal == SIGKILL) {
            // Qt reports a process ended by a signal as a crash. The other four are caught and end
            // in the ordinary way with status 6, having first taken the module out of its upgrade
            // mode.
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 6);
            QCOMPARE(err,
                     QStringLiteral("veyractl: download: stopped; the module has left its upgrade mode\n"));
        }

        const Run version = veyractl({"version"});
        qInfo("%s: then veyractl version: exit %d, %s", QTest::currentDataTag(), version.exit,
              qPrintable((version.out + version.err).trimmed()));
        // The first command after the death must succeed at once, also after SIGKILL, when the
        // module still believed itself in a download.
        QCOMPARE(version.exit, 0);
        QCOMPARE(version.out, QStringLiteral("version: KIV-M2 FW 2.3.7\n"));
        const QString small = m_files.filePath(QStringLiteral("after.bin"));
        QVERIFY(writeImage(small, 8192));
        const Run again = veyractl({"download", small});
        qInfo("%s: then veyractl download: exit %d, last line %s", QTest::currentDataTag(), again.exit,
              qPrintable(again.out.trimmed()
                             .section(QLatin1Char('\n'), -2)
                             .replace(QLatin1Char('\n'), QLatin1String(" / "))));
        QCOMPARE(again.exit, 0);
        // The second download counts once, from 2.3.7 to 2.3.8; the one broken off changed
        // nothing.
        QCOMPARE(veyractl({"version"}).out, QStringLiteral("version: KIV-M2 FW 2.3.8\n"));
    }

    // The line goes away while watch runs: it ends at once with the reason and its own status,
    // instead of waiting blind for reports that never come.
    void watchEndsWhenTheLineIsLost()
    {
        const QString csv = m_files.filePath(QStringLiteral("lost.csv"));
        QProcess program;
        program.start(QStringLiteral(VEYRACTL_PATH), {"watch", "--duration", "30", "--out", csv});
        // More than five elements mean the header, at least four reports and the last piece, so
        // the watch is well under way before the line goes.
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(csv).size() > 5, 15000);
        // Takes the line away while the program has it open; the limit of 30 s for the run is
        // never reached.
        m_sim->send("unplug");
        QVERIFY(program.waitForFinished(15000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        qInfo("%s", qPrintable(err.trimmed()));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 7);
        QVERIFY2(
            err.contains(QStringLiteral("veyractl: watch: line lost on COM2:115200: no report for 1.0 s; "
                                        "the line went away")),
            qPrintable(err));
        QStringList lines = fileLines(csv);
        QCOMPARE(lines.takeLast(), QString()); // whole lines only
        // The count is given for a lost line as well and must match the reports in the file.
        QVERIFY2(err.contains(QStringLiteral("watch: %1 reports\n").arg(lines.size() - 1)), qPrintable(err));
    }

    // --reconnect keeps trying the port while the module is unplugged and goes on when it is back.
    void watchWithReconnectRidesOutAReplug()
    {
        const QString csv = m_files.filePath(QStringLiteral("replug.csv"));
        QProcess program;
        program.start(QStringLiteral(VEYRACTL_PATH), {"watch", "--reconnect", "--out", csv});
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(csv).size() > 5, 15000);
        m_sim->send("unplug");
        QByteArray err;
        // Each read empties the buffer, so the pieces are added up; otherwise a message split over
        // two reads would not be found.
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("trying the port again"),
                                 15000);
        QTest::qWait(1500); // a few tries find no port
        // The size with the module away is the mark to measure from: more than five lines beyond
        // it can only be new reports.
        const qsizetype whileAway = fileLines(csv).size();
        QVERIFY(m_sim->plug());
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += program.readAllStandardError()).contains("is back; the reports resume"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(csv).size() > whileAway + 5, 15000);
        ::kill(pid_t(program.processId()), SIGINT);
        QVERIFY(program.waitForFinished(15000));
        err += program.readAllStandardError();
        qInfo("%s", err.trimmed().constData());
        // No duration was given, so only the interrupt ends this run. Status 0 shows that the
        // interruption in between does not count as a failure.
        QCOMPARE(program.exitCode(), 0);
    }

    // A held port names the program holding it; --wait-port waits until it is let go.
    void waitPortWaitsForTheHolder()
    {
        QProcess holder;
        holder.start(QStringLiteral(VEYRACTL_PATH), {"watch", "--duration", "3"});
        // Output from the holder proves that it has opened the port, so the second program is sure
        // to find it taken.
        QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::Running && holder.waitForReadyRead(500), 10000);
        // The holder lets go after about 3 s, well within the 20 s, so the command must succeed
        // after waiting.
        const Run waited = veyractl({"--wait-port", "20", "version"});
        qInfo("%s", qPrintable(waited.err.trimmed()));
        QCOMPARE(waited.exit, 0);
        QCOMPARE(waited.out, QStringLiteral("version: KIV-M2 FW 2.3.7\n"));
        // The notice goes to the error output and names the process, while the normal output holds
        // nothing but the answer.
        QVERIFY2(
            waited.err.contains(QStringLiteral("veyractl: COM2:115200 is in use by veyractl (process %1); "
                                               "waiting up to 20 s")
                                    .arg(holder.processId())),
            qPrintable(waited.err));
        QVERIFY(holder.waitForFinished(10000));
    }

    // The calibration as a fixture runs it, the loads placed when asked: the right ones pass
    // the check, wrong ones fail with the status of a failed check.
    void calibrationChecksItself_data()
    {
        QTest::addColumn<QStringList>("loads"); // placed at "place 5 kg", "place 15 kg", then the check load
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::newRow("the right loads")
            << QStringList{"5", "15", "10"} << QStringList{} << 0 << "check.passed: yes";
        QTest::newRow("3 kg for 5 kg") << QStringList{"3", "9", "10"} << QStringList{} << 8
                                       << "learn point 1 (5): the scale reads 3.000 kg, 5 kg was asked";
        // With 3 kg learned as 5 and 9 kg as 15, the scale shows 5/3 of the true weight: the 6 kg
        // check load reads 10.000, which is 4 kg off.
        QTest::newRow("3 and 9 kg, forced: the check finds them")
            << QStringList{"3", "9", "6"} << QStringList{"--force"} << 8
            << "check: the scale reads 10.000 kg for the check load of 6 kg, 4 kg off";
    }

    void calibrationChecksItself()
    {
        QFETCH(QStringList, loads);
        QFETCH(QStringList, options);
        QFETCH(int, exit);
        QFETCH(QString, said);
        QProcess program;
        // The program runs beside the test and not through veyractl(), which returns only at the
        // end: the loads have to be placed while it waits for them.
        program.start(QStringLiteral(VEYRACTL_PATH),
                      QStringList{"calibrate", "--yes", "--check-load", loads[2], "--timeout", "4"} +
                          options);
        QByteArray err;
        const QStringList prompts{"place 5 kg", "place 15 kg", "place the check load of " + loads[2] + " kg"};
        for (const QString& prompt : prompts) {
            const bool asked = QTest::qWaitFor(
                [&] {
                    err += program.readAllStandardError();
                    // The end of the program also ends the wait, since a refused point means that
                    // the later prompts never come.
                    return err.contains(prompt.toUtf8()) || program.state() == QProcess::NotRunning;
                },
                20000);
            if (!asked || program.state() == QProcess::NotRunning)
                break;
            // Prompts and loads share their index. The load is changed only after its prompt was
            // seen, as a person would do it, so the step before is already done.
            m_sim->send("load " + loads[prompts.indexOf(prompt)].toStdString());
        }
        // waitForFinished() returns false for a process that has already ended, so that case is
        // tested first.
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        err += program.readAllStandardError();
        const QByteArray out = program.readAllStandardOutput();
        qInfo("%s\n%s", err.trimmed().constData(), out.trimmed().constData());
        QCOMPARE(program.exitCode(), exit);
        // The verdict of a passed check and the reason for a failure may be on different outputs,
        // so either will do.
        QVERIFY2(err.contains(said.toUtf8()) || out.contains(said.toUtf8()), err.constData());
    }

    void backupChangeRestore()
    {
        const QString backup = m_files.filePath(QStringLiteral("module.json"));
        const Run saved = veyractl({"backup", backup});
        QCOMPARE(saved.exit, 0);
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The backup is JSON with the keys of `info`, plus its time and the versions, so it can be
        // compared with a later `info`.
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(QDateTime::fromString(json.value("time").toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(json.value("version").toString(), QStringLiteral("KIV-M2 FW 2.3.7"));
        QCOMPARE(json.value("certVersion").toString(), QStringLiteral("KIV-M2 LCD 1.0.3"));

        QCOMPARE(veyractl({"region", "2"}).exit, 0);
        QCOMPARE(veyractl({"gravity", "set", "9.8", "9.7946"}).exit, 0);
        QCOMPARE(veyractl({"full-scale", "20", "5"}).exit, 0);
        const QJsonObject changed = moduleState(jsonOf(veyractl({"info", "--json"})));
        // Makes sure that the changes took effect; otherwise the comparison at the end would
        // succeed without a restore.
        QVERIFY(changed != moduleState(json));

        // A dry run prints the differences and leaves the module as it is, which the comparison
        // with `changed` confirms.
        const Run dryRun = veyractl({"restore", backup, "--dry-run"});
        QCOMPARE(dryRun.exit, 0);
        QVERIFY2(dryRun.out.contains(QStringLiteral("region: 2 巴西 -> 0 中国")), qPrintable(dryRun.out));
        QCOMPARE(moduleState(jsonOf(veyractl({"info", "--json"}))), changed); // nothing was sent

        const Run restored = veyractl({"restore", backup});
        QCOMPARE(restored.exit, 0);
        // Only settings that differ get a line: the wind level, for one, was not touched and is
        // not mentioned. The learned points are shown from both sides but left alone, and gravity
        // goes back to 0 0, which is the cleared state.
        QCOMPARE(restored.out, QStringLiteral("calPoints.module: zero 100000, half 250000, full 400000\n"
                                              "calPoints.backup: zero 100000, half 250000, full 400000\n"
                                              "calPoints: not restored; they are learned on the scale\n"
                                              "region: 2 巴西 -> 0 中国\n"
                                              "gravity: 9800000 9794600 -> 0 0\n"
                                              "full-scale: 20 10kg -> 15 1kg(默认)\n"
                                              "restore: OK\n"));
        // The last proof is a fresh read of the module, equal in all settings to the file.
        QCOMPARE(moduleState(jsonOf(veyractl({"info", "--json"}))), moduleState(json));
    }

    void secondBackupToTheSameFileIsRefused()
    {
        const QString backup = m_files.filePath(QStringLiteral("twice.json"));
        QCOMPARE(veyractl({"backup", backup}).exit, 0);
        const QByteArray first = contentOf(backup);
        QCOMPARE(QJsonDocument::fromJson(first).object().value("formatVersion").toInt(), 2);
        // Changes the module, so that a backup written again by mistake would differ from the
        // first one.
        QCOMPARE(veyractl({"region", "2"}).exit, 0);

        const QString refusal = QStringLiteral("backup: %1 exists; --force replaces it").arg(backup);
        const Run again = veyractl({"backup", backup});
        qInfo("$ veyractl backup %s  (exit %d)\n%s", qPrintable(backup), again.exit,
              qPrintable(again.err.trimmed()));
        QCOMPARE(again.exit, 2);
        QCOMPARE(again.out, QString());
        QCOMPARE(again.err.section(QLatin1Char('\n'), 0, 0), QStringLiteral("veyractl: ") + refusal);
        const Run json = veyractl({"--json", "backup", backup});
        qInfo("$ veyractl --json backup %s  (exit %d)\n%s", qPrintable(backup), json.exit,
              qPrintable(json.out.trimmed()));
        QCOMPARE(json.exit, 2);
        // The default of true makes a missing `ok` fail the check.
        QCOMPARE(jsonOf(json).value("ok").toBool(true), false);
        QVERIFY2(json.out.contains(refusal), qPrintable(json.out));
        // Neither refusal touched the old backup, byte for byte.
        QCOMPARE(contentOf(backup), first);

        QCOMPARE(veyractl({"backup", backup, "--force"}).exit, 0);
        // The replaced file holds the region set in between, so --force really wrote the present
        // state.
        QCOMPARE(QJsonDocument::fromJson(contentOf(backup)).object().value("region").toObject(),
                 item(2, "巴西"));
    }

    // Module B is a second kivsim with serial numbers of its own (written as a factory
    // writes them: kivsim has no option for them).
    void backupOfAnotherModuleIsRefused()
    {
        const QString backup = m_files.filePath(QStringLiteral("module-a.json"));
        QCOMPARE(veyractl({"backup", backup}).exit, 0);
        // It runs beside the module on COM2, on another port of the same directory. The object is
        // local, so this second simulator ends with the test.
        veyra::test::Simulator moduleB(VEYRA_KIVSIM_PATH, {"--port", "COM3", "--noise", "0"});
        QVERIFY(moduleB.ready());
        const QStringList onB{"--port", "COM3"};
        QCOMPARE(veyractl(onB + QStringList{"module-sn", "MK2-0000000002"}).exit, 0);
        QCOMPARE(veyractl(onB + QStringList{"ad-sn", "AD202612170002"}).exit, 0);
        // Gives B a region that differs from the backup's, so that the reads below can tell
        // whether a restore has changed it.
        QCOMPARE(veyractl(onB + QStringList{"region", "3"}).exit, 0);

        const Run refused = veyractl(onB + QStringList{"restore", backup});
        qInfo("%s", qPrintable(refused.err.section(QLatin1Char('\n'), 0, 0)));
        // Status 5 is kept for a backup that belongs to another module. It is not bad usage, so no
        // usage text may follow.
        QCOMPARE(refused.exit, 5);
        QVERIFY(!refused.err.contains(QStringLiteral("Usage:")));
        QCOMPARE(
            refused.err.section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("veyractl: restore: %1 is a backup of another module: module serial number "
                           "MK2-0000000001 in the backup, MK2-0000000002 on the module; AD serial number "
                           "AD202612170001 in the backup, AD202612170002 on the module; --force restores it "
                           "all the same")
                .arg(backup));
        // Still the value set on B; the serial numbers were compared before any setting was sent.
        QCOMPARE(veyractl(onB + QStringList{"region"}).out, QStringLiteral("region: 3 约旦\n"));

        const Run forced = veyractl(onB + QStringList{"restore", backup, "--force"});
        QCOMPARE(forced.exit, 0);
        QCOMPARE(veyractl(onB + QStringList{"region"}).out, QStringLiteral("region: 0 中国\n"));
        // A restore writes settings, never the serial numbers.
        QCOMPARE(veyractl(onB + QStringList{"module-sn"}).out, QStringLiteral("moduleSn: MK2-0000000002\n"));
    }

    void restoreWithRecordLeavesEveryStep()
    {
        const QString backup = m_files.filePath(QStringLiteral("serviced.json"));
        const QString record = m_files.filePath(QStringLiteral("service.jsonl"));
        QCOMPARE(veyractl({"backup", backup}).exit, 0);
        // Three settings are changed, so the restore has three things to put back and the record
        // has known steps to show.
        QCOMPARE(veyractl({"region", "2"}).exit, 0);
        QCOMPARE(veyractl({"gravity", "set", "9.8", "9.7946"}).exit, 0);
        QCOMPARE(veyractl({"full-scale", "20", "5"}).exit, 0);

        const Run restored = veyractl({"restore", backup, "--record", record});
        QCOMPARE(restored.exit, 0);
        qInfo("%s", contentOf(record).constData());
        const QList<QJsonObject> lines = recordLines(record);
        QStringList steps;
        for (const QJsonObject& line : lines) {
            steps << line.value("what").toString();
            // Every line stands for itself: port, both serial numbers, the command that caused it
            // and the result, so one line can be read without the others.
            QCOMPARE(line.value("port").toString(), QStringLiteral("COM2:115200"));
            QCOMPARE(line.value("moduleSn").toString(), QStringLiteral("MK2-0000000001"));
            QCOMPARE(line.value("adSn").toString(), QStringLiteral("AD202612170001"));
            QCOMPARE(line.value("source").toString(), QStringLiteral("restore"));
            QCOMPARE(line.value("result").toString(), QStringLiteral("OK"));
            const QString time = line.value("time").toString();
            // The time must carry its zone, either Z or an offset such as +02:00. The offset is
            // six characters long, so its sign stands at size - 6.
            QVERIFY2(QDateTime::fromString(time, Qt::ISODateWithMs).isValid() &&
                         (time.endsWith(QLatin1Char('Z')) || time.at(time.size() - 6) == QLatin1Char('+') ||
                          time.at(time.size() - 6) == QLatin1Char('-')),
                     qPrintable(time));
        }
        // The order of the record is the order of sending. The full scale takes two steps, value
        // and type, and the protection is lifted before the first setting and put back after the
        // last.
        QCOMPARE(steps, (QStringList{"enter unprotected state", "set region", "clear gravity",
                                     "set full-scale", "set full-scale type", "leave unprotected state"}));
        QCOMPARE(lines[0].value("from").toInt(-1), 1); // protected before
        QCOMPARE(lines[0].value("to").toInt(-1), 0);
        QCOMPARE(lines[1].value("from").toObject(), item(2, "巴西"));
        QCOMPARE(lines[1].value("to").toObject(), item(0, "中国"));
        // The old values are the ones set above in millionths: 9.8 is 9800000 and 9.7946 is
        // 9794600.
        QCOMPARE(lines[2].value("from").toObject(), gravity(9800000, 9794600));
        QCOMPARE(lines[2].value("to").toObject(), gravity(0, 0));
        QCOMPARE(lines[3].value("from").toInt(), 20);
        QCOMPARE(lines[3].value("to").toInt(), 15);
        QCOMPARE(lines[5].value("to").toInt(-1), 1);

        // The next command adds to the same record.
        QCOMPARE(veyractl({"wind-level", "1", "--record", record}).exit, 0);
        const QList<QJsonObject> more = recordLines(record);
        // Six steps of the restore and one of this command: the file is continued, not begun anew.
        QCOMPARE(more.size(), 7);
        QCOMPARE(more.last().value("what").toString(), QStringLiteral("set wind-level"));
        QCOMPARE(more.last().value("source").toString(), QStringLiteral("wind-level"));
    }

    void restoreStopsAtTheFirstFailure()
    {
        const QString backup = m_files.filePath(QStringLiteral("before.json"));
        QCOMPARE(veyractl({"backup", backup}).exit, 0);
        // Two settings differ from the backup, one that the module accepts while protected and one
        // that it does not.
        QCOMPARE(veyractl({"wind-level", "1"}).exit, 0);
        QCOMPARE(veyractl({"precision", "2"}).exit, 0);
        // Without the unprotected state the module refuses the precision; the wind level came first.
        const Run run = veyractl({"restore", backup, "--no-unprotect"});
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.contains(QStringLiteral("set precision: Fail! Error Code:0112")),
                 qPrintable(run.err));
        // The step before the failure stays in force and is not taken back, while the precision
        // keeps the changed value 2.
        QCOMPARE(veyractl({"wind-level"}).out, QStringLiteral("windLevel: 0 0\n"));
        QVERIFY(veyractl({"status"}).out.contains(QStringLiteral("status.precision: 2 ")));
    }
};

QTEST_GUILESS_MAIN(TestE2eCli)
#include "tst_e2e_cli.moc"
