// The JSON keys veyractl writes, against their one list in docs/json.md: every key printed
// is listed there, under the command that prints it or for every command, and every key
// listed there is printed by one of these runs (so the list does not keep keys that are gone).
#include "CliCommand.h"
#include "CliFixture.h"
#include "FireReports.h"
#include "ModuleBackup.h"
#include "ModuleReadouts.h"
#include "ServiceRecordLines.h"
#include "StopRequest.h"
#include "uDefineCmd.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

using KeySet = std::set<QString>;

// The keys of a JSON value: "a.b" for a key of an object's object, "a[].b" for a key of the
// objects of a list.
void collectKeys(const QJsonValue& value, const QString& prefix, KeySet& keys)
{
    // A plain value adds nothing here, because its key was already noted by the object that holds
    // it. For example, {"a":{"b":1},"c":[{"d":2},5]} gives a, a.b, c and c[].d.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString path = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
            // The key goes in before its value is walked, so an empty object or list still leaves
            // its own name.
            keys.insert(path);
            collectKeys(it.value(), path, keys);
        }
    } else if (value.isArray()) {
        // The items carry no index, so the keys of all the objects in a list fall together under
        // one "[]" path.
        for (const QJsonValue& item : value.toArray())
            collectKeys(item, prefix + QStringLiteral("[]"), keys);
    }
}

// docs/json.md: the keys of each section, by the names in its heading ("status", ...,
// "watch lines", "--record lines"; "" for every command).
struct JsonDoc {
    std::map<QString, KeySet> keysOf;                   // by section
    std::map<QString, std::vector<QString>> sectionsOf; // by command: the sections naming it
};

// Reads the file line by line, keeping the section of the last "## " heading. Rows ahead of the
// first heading, or under a heading with no backquoted name, belong to the section "", which
// stands for every command.
JsonDoc readJsonDoc()
{
    QFile file(QStringLiteral(VEYRA_SOURCE_DIR "/docs/json.md"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read docs/json.md");
    JsonDoc doc;
    QString section;
    static const QRegularExpression name(QStringLiteral("`([^`]+)`"));
    // Only a row whose first cell is one backquoted name counts, so a table's heading and its
    // dashed line are passed over.
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("## "))) {
            QStringList names;
            for (auto it = name.globalMatch(line); it.hasNext();)
                names << it.next().captured(1);
            // A heading "## `watch` lines" makes the section "watch lines", while "## `a`, `b`"
            // makes one section "a,b" that both a and b point to.
            section = line.contains(QLatin1String(" lines")) ? names.value(0) + QStringLiteral(" lines")
                                                             : names.join(u',');
            // A "lines" section is entered under its own name and not under the command, so the
            // keys of the lines are not allowed in the command's single JSON object.
            for (const QString& command : names)
                doc.sectionsOf[line.contains(QLatin1String(" lines")) ? section : command].push_back(section);
            doc.keysOf[section];
            continue;
        }
        if (const QRegularExpressionMatch key = row.match(line); key.hasMatch())
            doc.keysOf[section].insert(key.captured(1));
    }
    // Each read gives its keys of the section of `info`, which names the reads as a whole.
    const std::vector<QString> info = doc.sectionsOf[QStringLiteral("info")];
    // The search before push_back keeps a section from being entered twice when a heading already
    // names the read.
    for (const ModuleReadout& read : kModuleReadouts) {
        std::vector<QString>& sections = doc.sectionsOf[QString::fromLatin1(read.readName)];
        for (const QString& section : info)
            if (std::find(sections.begin(), sections.end(), section) == sections.end())
                sections.push_back(section);
    }
    return doc;
}

// Whether `path` is listed in `keys`: itself, as a part of a listed key, or inside a "key.*".
bool listed(const QString& path, const KeySet& keys)
{
    // The separator is part of each comparison: a listed "error.code" also allows its parent
    // "error", but not "err". A listed "a.*" allows a, a.b and a[].b.
    for (const QString& key : keys) {
        if (key == path || key.startsWith(path + u'.') || key.startsWith(path + QStringLiteral("[]")))
            return true;
        if (key.endsWith(QLatin1String(".*"))) {
            const QString whole = key.chopped(2);
            if (path == whole || path.startsWith(whole + u'.') ||
                path.startsWith(whole + QStringLiteral("[]")))
                return true;
        }
    }
    return false;
}

// Whether the listed `key` is among the keys printed.
bool printed(const QString& key, const KeySet& keys)
{
    // This is stricter than listed(): a key without ".*" must have been printed exactly. One
    // ending in ".*" is satisfied by the whole or by one key inside it.
    if (!key.endsWith(QLatin1String(".*")))
        return keys.count(key) > 0;
    const QString whole = key.chopped(2);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const QString& path) { return path == whole || path.startsWith(whole + u'.'); });
}

// The bytes stop before the terminating zero, so a scripted reply holds just the characters.
std::vector<std::uint8_t> text(const char* value)
{
    return std::vector<std::uint8_t>(value, value + std::strlen(value));
}

// Output that is not exactly one JSON object comes back as an empty object, which run() turns into
// a failure.
QJsonObject objectOf(const CliOutcome& outcome)
{
    return QJsonDocument::fromJson(outcome.out.toUtf8()).object();
}

} // namespace

// The slots share state on purpose. Qt Test calls them in the order they are declared; each notes
// the keys of its runs in m_printed and m_unlisted, and the last slot judges the sum. A new slot
// that notes keys must stand before the last one, and the last one run alone finds the listed keys
// unprinted.
class TestCliJson : public QObject {
    Q_OBJECT

  private:
    // Not const, since looking up a section or command with operator[] adds an empty entry when
    // there is none.
    JsonDoc m_doc = readJsonDoc();
    std::map<QString, KeySet> m_printed; // by command, "watch lines" and "--record lines"
    QTemporaryDir m_dir;
    // Each entry is "section: path". They are gathered instead of failing at once, so the last
    // slot can show them together.
    QStringList m_unlisted;

    // A run's JSON object, its keys noted under its command.
    void note(const QString& section, const QJsonValue& value)
    {
        KeySet keys;
        collectKeys(value, QString(), keys);
        // The keys allowed are those for every command plus those of each section naming this one.
        // A name the document does not know gets only the common keys, so its own keys end up in
        // m_unlisted.
        KeySet allowed = m_doc.keysOf[QString()];
        for (const QString& own : m_doc.sectionsOf[section])
            allowed.insert(m_doc.keysOf[own].begin(), m_doc.keysOf[own].end());
        for (const QString& path : keys) {
            m_printed[section].insert(path);
            if (!listed(path, allowed))
                m_unlisted << section + QStringLiteral(": ") + path;
        }
    }
    void run(const QStringList& args)
    {
        const CliOutcome outcome = runCli(QStringList{"--json"} + args);
        const QJsonObject object = objectOf(outcome);
        QVERIFY2(!object.isEmpty(), qPrintable(args.join(' ') + ": " + outcome.out + outcome.err));
        // The command's name is taken from the output, not from args, so the keys are checked
        // under the name a reader of the JSON would see.
        note(object.value("command").toString(), object);
        // The recorder is reset after each run, so replies have to be scripted again right before
        // the run that needs them.
        doubleRecorder().reset();
    }
    void noteRecord(const QString& path)
    {
        for (const QJsonObject& line : recordLines(path))
            note(QStringLiteral("--record lines"), line);
    }
    void scriptStatus()
    {
        // Both replies are for the same command and their order counts: the empty one comes first,
        // then the one with six numbers.
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 4, 5, 0}));
    }

  private slots:
    void init() { doubleRecorder().reset(); }

    void readsAndSettings()
    {
        run({"info"});
        // The same table gives the reads their sections in readJsonDoc(), so a read added to it is
        // both looked up and run without a change here.
        for (const ModuleReadout& read : kModuleReadouts)
            run({QString::fromLatin1(read.readName)});
        // The first entry spells out QStringList because the type of the list cannot be deduced
        // from bare inner braces.
        for (const QStringList& setting : {QStringList{"region", "2"},
                                           {"wind-level", "3"},
                                           {"work-mode", "1"},
                                           {"full-scale", "20", "5"},
                                           {"precision", "3"},
                                           {"gravity", "set", "9.8", "9.8"},
                                           {"ad-sn", "AD1"},
                                           {"module-sn", "MK2"},
                                           {"pretare", "5"},
                                           {"rate", "1"},
                                           {"unit", "lb"},
                                           {"zero"}})
            run(setting);
        doubleRecorder().scriptResultText(text("N,S,Z,kg,0.000,0.000,0.000"));
        run({"weight"});
    }

    void learningAndCalibrating()
    {
        scriptStatus();
        doubleRecorder().scriptResultText(text("N,S,Z,kg,0.000,0.000,0.000"));
        run({"learn", "zero"});
        scriptStatus();
        // The readings are queued in the order calibrate is to meet them: 0, 5, 15 and last
        // 10.004, which is 0.004 away from the check load of 10.
        for (const char* reading : {"N,S,Z,kg,0.000,0.000,0.000", "N,S,,kg,5.000,0.000,5.000",
                                    "N,S,,kg,15.000,0.000,15.000", "N,S,,kg,10.004,0.000,10.004"})
            doubleRecorder().scriptResultText(text(reading));
        run({"calibrate", "--yes", "--check-load", "10"});
    }

    void backupRestoreAndTheRecord()
    {
        const QString backup = m_dir.filePath("b.json");
        run({"backup", backup});
        QJsonObject other = settingsJson(1, 0, 0, 0, 0, 15, 4, 5);
        // The serial number and the calibration points are set apart from the settings, so that
        // the file carries these entries too.
        other.insert("moduleSn", "MK2-0000000009");
        other.insert("calPoints", QJsonObject{{"zero", 1}, {"half", 2}, {"full", 3}});
        const QString otherFile = writeJson(m_dir, "other.json", QJsonDocument(other).toJson());
        // The dry run and the real restore are both noted, since either may print keys that the
        // other does not.
        run({"restore", otherFile, "--dry-run", "--force"});
        const QString record = m_dir.filePath("record.jsonl");
        run({"restore", otherFile, "--force", "--record", record, "--station", "line 1", "--operator", "Li"});
        // A refused tare is added to the same record, so the record's lines include a failure
        // beside the restore. The record is read only after both runs.
        doubleRecorder().scriptResult("Tamo_Tare", VEYRA_ERR_NOT_STABLE);
        run({"tare", "--record", record});
        noteRecord(record);
    }

    void downloads()
    {
        const QString record = m_dir.filePath("downloads.jsonl");
        // A smallest valid Intel HEX file: one data byte 11 at address 0, then the end record. The
        // checksum EE brings the sum 01 + 11 + EE to 100 hex, whose low byte is 0.
        const QString hex = writeJson(m_dir, "fw.hex", ":0100000011EE\n:00000001FF\n");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 1, 1}, {1, 0, 0}, {7, 0, 0}, {-2, 0, 0}});
        doubleRecorder().scriptReply(CMD_READ_VERSION, text("KIV-M2 FW 2.3.7"));
        run({"download", hex, "--record", record});
        const QString other = writeJson(m_dir, "fw.xyz", "not a format veyractl reads\n");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 1, 2}});
        doubleRecorder().holdDownloads(true);
        // The stop must come while the download is running, so this thread polls for it, for at
        // most 2000 times 5 ms, about 10 s. It raises the stop even if no download starts.
        std::thread person([] {
            for (int i = 0; i < 2000 && doubleRecorder().downloadsRunning() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            StopRequest::raise();
        });
        run({"download", other, "--lcd", "--record", record});
        person.join();
        doubleRecorder().holdDownloads(false);
        noteRecord(record);
    }

    void portsAndScans()
    {
        run({"ports"});
        // The first open fails as in use and the second as not opened; later opens have no
        // scripted failure, which leaves room for the version reply. One scan thus meets different
        // outcomes.
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_IN_USE);
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_OPEN_FAILED);
        doubleRecorder().scriptReply(CMD_READ_VERSION, text("KIV-M2 FW 2.3.7"));
        run({"scan", "COM7", "COM8", "--rates", "9600,19200"});
    }

    void watchLines()
    {
        // The reports are fired from a second thread because runCli() blocks until the watch ends.
        // They wait for the auto mode call, and the stop comes last, after one report of each
        // kind.
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport("T,S,,kg,1.000,0.500,1.500");
            fireFactoryReportOfEveryField();
            fireOrvoReport("S,1,0,1,kg");
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"--json", "watch"});
        // Joined before the first check: a failing QCOMPARE leaves the slot, and destroying a
        // thread that is still joinable ends the whole process.
        library.join();
        QCOMPARE(outcome.exit, 0);
        for (const QString& line : lines(outcome.out))
            note(QStringLiteral("watch lines"), QJsonDocument::fromJson(line.toUtf8()).object());
    }

    void failures()
    {
        // The command line refused: no command.
        const CliOutcome none = runCli({"--json"});
        QCOMPARE(none.exit, 2);
        // isNull() is false for a missing key, so "command" has to be present with the value null.
        QVERIFY(objectOf(none).value("command").isNull());
        note(QString(), objectOf(none));
        // A library call refused, with a warning beside it.
        for (int result : {VEYRA_OK, VEYRA_OK, VEYRA_ERR_TIMEOUT, VEYRA_ERR_TIMEOUT})
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        // The first two sends succeed and the next two time out.
        run({"precision", "3"});
        // A port held by another program, which the system names.
        const QString device = writeJson(m_dir, "device", "");
        // The child has the file open as its standard input, so a real process holds it and can be
        // found by the system.
        QProcess holder;
        holder.setStandardInputFile(device);
        holder.start(QStringLiteral("sleep"), {"30"});
        QVERIFY(holder.waitForStarted());
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_IN_USE);
        run({"--port", device, "version"});
        // Reached even when run() fails, since a failed check inside a helper returns only from
        // that helper.
        holder.kill();
        holder.waitForFinished();
    }

    // The exit statuses, one table: the help lists each, and the README's table says the same.
    void exitStatusTableInHelpAndReadme()
    {
        const QString help = runCli({"--help"}).out;
        QFile readme(QStringLiteral(VEYRA_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype table = text.indexOf(QStringLiteral("| Status | Meaning |"));
        QVERIFY(table >= 0);
        // Takes the text up to the first blank line and drops two lines, the heading and the
        // dashes, leaving one row for each status.
        QStringList rows = text.mid(table).section(QStringLiteral("\n\n"), 0, 0).split(u'\n').mid(2);
        // Equal sizes are required first, because takeFirst() below must not be called on an empty
        // list.
        QCOMPARE(rows.size(), qsizetype(exitStatusTable().size()));
        // simplified() turns line breaks and runs of blanks into single spaces, so a meaning
        // wrapped over two lines of the help is still found.
        const QString helpTable = help.section(QStringLiteral("Exit status:\n"), 1).simplified();
        for (const CliExitStatus& status : exitStatusTable()) {
            // The rows are taken from the front, so the README must keep the order of
            // exitStatusTable() as well as its words.
            QCOMPARE(rows.takeFirst(),
                     QStringLiteral("| %1 | %2 |").arg(int(status.exit)).arg(status.meaning));
            QVERIFY2(helpTable.contains(QStringLiteral("%1 %2").arg(int(status.exit)).arg(status.meaning)),
                     qPrintable(status.meaning));
        }
    }

    // Last: every run has been noted.
    void everyKeyIsListedAndEveryListedKeyIsPrinted()
    {
        QVERIFY2(m_unlisted.isEmpty(), qPrintable("printed, not in docs/json.md:\n" + m_unlisted.join('\n')));
        // Keys listed for every command need to be printed by just one run of any command, so they
        // are compared with the union of all runs.
        KeySet everywhere;
        for (const auto& [section, keys] : m_printed)
            everywhere.insert(keys.begin(), keys.end());
        QStringList unprinted;
        for (const auto& [section, keys] : m_doc.keysOf) {
            KeySet printedThere;
            if (section.isEmpty())
                printedThere = everywhere;
            // For a section shared by several commands it is enough that one of them prints the
            // key. A command that was never run adds an empty set, so keys that only it could
            // print are reported.
            for (const auto& [command, own] : m_doc.sectionsOf)
                if (std::find(own.begin(), own.end(), section) != own.end())
                    printedThere.insert(m_printed[command].begin(), m_printed[command].end());
            for (const QString& key : keys)
                if (!printed(key, printedThere))
                    unprinted << (section.isEmpty() ? QStringLiteral("every command") : section) + ": " + key;
        }
        QVERIFY2(unprinted.isEmpty(),
                 qPrintable("in docs/json.md, printed by no run:\n" + unprinted.join('\n')));
    }
};

// Runs on a QCoreApplication, without a display. The .moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCliJson)
#include "tst_cli_json.moc"
