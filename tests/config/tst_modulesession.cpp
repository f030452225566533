// The module session without a front end, against the scripted library: the link as a run
// opens, checks and closes it, the serial numbers it learns, and the one way every change
// reaches its record, whether composed by its sender or found as its call returned.
#include "ModuleReading.h"
#include "ModuleSession.h"
#include "ScriptedModule.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPort = QStringLiteral("COM2:115200");

// The calls the double saw, by name; a module command by its code, a reply area marked.
QStringList calls()
{
    QStringList lines;
    for (const veyradouble::Call& call : doubleRecorder().calls()) {
        QString line = QString::fromStdString(call.name);
        if (call.name == "Tamo_ModuleSend")
            line = QStringLiteral("send %1 %2%3")
                       .arg(call.code, 8, 16, QLatin1Char('0'))
                       .arg(call.ints.at(0))
                       .arg(call.hasReply ? QStringLiteral(" reply") : QString());
        lines << line;
    }
    return lines;
}

const QString kStatusRead = QStringLiteral("send 50020000 0 reply");
const QString kRegionRead = QStringLiteral("send 50000000 0 reply");

// What reached the change watcher, one "what|from|to|result" line each.
struct Watched {
    QStringList lines;
    bool writes = true; // what the watcher answers: its line written

    ModuleSession::ChangeWatcher watcher()
    {
        return [this](const ModuleChange& change, int result) {
            lines << QStringLiteral("%1|%2|%3|%4")
                         .arg(change.what, valueText(change.from), valueText(change.to))
                         .arg(result);
            return writes;
        };
    }
};

} // namespace

class TestModuleSession : public QObject {
    Q_OBJECT

    ModuleSession& session = ModuleSession::instance();

  private slots:
    void initTestCase() { doubleRecorder(); }
    void init()
    {
        doubleRecorder().reset();
        // As veyractl owns it: every call made on this thread, what it teaches taken at once.
        session.attach([](std::function<void(ModuleSession&)> step) { step(ModuleSession::instance()); }, {});
    }
    void cleanup()
    {
        session.closeIfOpen();
        session.detach();
    }

    // ---- The link ----

    void closeIfOpenClosesOnlyALinkThatStands_data()
    {
        QTest::addColumn<int>("openResult"); // 0: never opened
        QTest::addColumn<int>("callResult"); // of one read made over the link
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("never opened") << 0 << int(VEYRA_OK) << QStringList{kStatusRead};
        QTest::newRow("the open failed")
            << int(VEYRA_ERR_OPEN_FAILED) << int(VEYRA_OK) << QStringList{"Tamo_Open", kStatusRead};
        QTest::newRow("open") << int(VEYRA_OK) << int(VEYRA_OK)
                              << QStringList{"Tamo_Open", kStatusRead, "Tamo_Close"};
        QTest::newRow("lost: closed all the same") << int(VEYRA_OK) << int(VEYRA_ERR_LINK_LOST)
                                                   << QStringList{"Tamo_Open", kStatusRead, "Tamo_Close"};
    }

    void closeIfOpenClosesOnlyALinkThatStands()
    {
        QFETCH(int, openResult);
        QFETCH(int, callResult);
        QFETCH(QStringList, sent);
        if (openResult != 0) {
            doubleRecorder().scriptResult("Tamo_Open", openResult);
            QCOMPARE(session.open(kPort).result, openResult);
        }
        doubleRecorder().scriptResult("Tamo_ModuleSend", callResult);
        (void)session.awaitModule();
        QCOMPARE(session.link() == ModuleSession::Link::Lost, callResult == VEYRA_ERR_LINK_LOST);
        session.closeIfOpen();
        session.closeIfOpen();
        QCOMPARE(calls(), sent);
        QVERIFY(!session.isOpen());
    }

    void awaitModuleAsksAgainAfterATimeOut_data()
    {
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("reads");
        const int timeout = VEYRA_ERR_TIMEOUT;
        QTest::newRow("at once") << QList<int>{} << int(VEYRA_OK) << 1;
        QTest::newRow("the first requests missed") << QList<int>{timeout, timeout} << int(VEYRA_OK) << 3;
        QTest::newRow("never") << QList<int>(5, timeout) << timeout << 5;
        QTest::newRow("a refusal is an answer")
            << QList<int>{int(VEYRA_ERR_UPGRADE_MODE)} << int(VEYRA_ERR_UPGRADE_MODE) << 1;
    }

    void awaitModuleAsksAgainAfterATimeOut()
    {
        QFETCH(QList<int>, results);
        QFETCH(int, answer);
        QFETCH(int, reads);
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        for (int result : results)
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        QCOMPARE(session.awaitModule(), answer);
        QCOMPARE(calls(), QStringList{"Tamo_Open"} + QStringList(reads, kStatusRead));
    }

    // A module that does not answer holds the library's read; closing the port ends it, and the
    // link is closed then: nothing closes it a second time.
    void answerWithinClosesTheLinkWithoutAnAnswer()
    {
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        doubleRecorder().holdModuleSends(true);
        QCOMPARE(session.answerWithin(std::chrono::milliseconds(20)), int(VEYRA_ERR_TIMEOUT));
        doubleRecorder().holdModuleSends(false);
        QCOMPARE(session.link(), ModuleSession::Link::Closed);
        session.closeIfOpen();
        QCOMPARE(calls(), (QStringList{"Tamo_Open", kStatusRead, "Tamo_Close"}));
    }

    void answerWithinKeepsTheLinkOfAModuleThatAnswers()
    {
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        QCOMPARE(session.answerWithin(std::chrono::seconds(30)), int(VEYRA_OK));
        QCOMPARE(session.link(), ModuleSession::Link::Open);
        QCOMPARE(calls(), (QStringList{"Tamo_Open", kStatusRead}));
    }

    // Who holds a port in use, as the system shows it: here a program with the port's device
    // open as its standard input.
    void anOpenRefusedForAPortInUseNamesWhoHoldsIt()
    {
#ifndef Q_OS_LINUX
        QSKIP("the holders of a port are known only where /proc shows them");
#endif
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyTEST0"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess holder;
        holder.setStandardInputFile(device);
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        const qint64 pid = holder.processId();
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_IN_USE);
        const ModuleSession::Opened inUse = session.open(device + QStringLiteral(":9600"));
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_OPEN_FAILED);
        const ModuleSession::Opened failed = session.open(device + QStringLiteral(":9600"));
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(inUse.result, int(VEYRA_ERR_PORT_IN_USE));
        QCOMPARE(inUse.heldBy, QStringLiteral("sleep (process %1)").arg(pid));
        QCOMPARE(failed.heldBy, QString()); // not in use: nobody is named
        QVERIFY(!session.isOpen());
    }

    // ---- What is known of the module ----

    void identifyReadsTheSerialNumbersNotKnown_data()
    {
        QTest::addColumn<bool>("moduleSnReadBefore"); // by a read of its own after opening
        QTest::addColumn<QList<int>>("results");      // of the reads identify() makes
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("failedStep");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QString>("moduleSn"); // "-": not known
        QTest::addColumn<QString>("adSn");
        const QString moduleSnRead = QStringLiteral("send 500c0000 0 reply");
        const QString adSnRead = QStringLiteral("send 500b0000 0 reply");
        const int timeout = VEYRA_ERR_TIMEOUT;
        QTest::newRow("both") << false << QList<int>{} << int(VEYRA_OK) << QString()
                              << QStringList{moduleSnRead, adSnRead} << "MK2-0000000001"
                              << "AD202612170001";
        QTest::newRow("a time-out asked again")
            << false << QList<int>{timeout} << int(VEYRA_OK) << QString()
            << QStringList{moduleSnRead, moduleSnRead, adSnRead} << "MK2-0000000001"
            << "AD202612170001";
        QTest::newRow("the module's read fails: the converter's is not asked")
            << false << QList<int>(3, timeout) << timeout << "read module-sn" << QStringList(3, moduleSnRead)
            << "-"
            << "-";
        QTest::newRow("the converter's fails")
            << false << QList<int>{int(VEYRA_OK), int(VEYRA_ERR_BAD_ARGUMENT)} << int(VEYRA_ERR_BAD_ARGUMENT)
            << "read ad-sn" << QStringList{moduleSnRead, adSnRead} << "MK2-0000000001"
            << "-";
        QTest::newRow("one known: only the other read")
            << true << QList<int>{} << int(VEYRA_OK) << QString() << QStringList{adSnRead} << "MK2-0000000001"
            << "AD202612170001";
    }

    void identifyReadsTheSerialNumbersNotKnown()
    {
        QFETCH(bool, moduleSnReadBefore);
        QFETCH(QList<int>, results);
        QFETCH(int, result);
        QFETCH(QString, failedStep);
        QFETCH(QStringList, reads);
        QFETCH(QString, moduleSn);
        QFETCH(QString, adSn);
        doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(QStringLiteral("MK2-0000000001")));
        doubleRecorder().scriptReply(CMD_READ_AD_SN, textReply(QStringLiteral("AD202612170001")));
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        if (moduleSnReadBefore)
            QCOMPARE(readModule(moduleReadout<CMD_READ_MODULE_SN>()).result, int(VEYRA_OK));
        doubleRecorder().reset();
        for (int scripted : results)
            doubleRecorder().scriptResult("Tamo_ModuleSend", scripted);
        doubleRecorder().scriptReply(CMD_READ_AD_SN, textReply(QStringLiteral("AD202612170001")));
        if (!moduleSnReadBefore)
            doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(QStringLiteral("MK2-0000000001")));
        const ModuleSession::Identified identified = session.identify();
        QCOMPARE(identified.result, result);
        QCOMPARE(identified.failedStep, failedStep);
        QCOMPARE(calls(), reads);
        QCOMPARE(session.moduleSn().value_or(QStringLiteral("-")), moduleSn);
        QCOMPARE(session.adSn().value_or(QStringLiteral("-")), adSn);
    }

    // Another module may be behind the port after it opens again.
    void openingAgainForgetsTheModule()
    {
        doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(QStringLiteral("MK2-0000000001")));
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        QCOMPARE(session.identify().result, int(VEYRA_OK));
        QVERIFY(session.moduleSn().has_value());
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        QVERIFY(!session.moduleSn().has_value());
        QVERIFY(!session.adSn().has_value());
    }

    // ---- Recording a change ----

    // A change its sender composed reaches the watcher once, with the module's value before it
    // (read first only when a watcher records it, and only when the sender does not know it).
    void aSentChangeIsRecordedOnceWithTheValueBefore_data()
    {
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("fromKnown");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("lines");
        const QString setRegion = QStringLiteral("send 30030000 2");
        QTest::newRow("watched: the value before read first")
            << true << false << QStringList{kRegionRead, setRegion} << QStringList{"set region|台湾|巴西|1"};
        QTest::newRow("watched, the value before known: no read")
            << true << true << QStringList{setRegion} << QStringList{"set region|中国|巴西|1"};
        QTest::newRow("nobody watching: nothing read")
            << false << false << QStringList{setRegion} << QStringList();
    }

    void aSentChangeIsRecordedOnceWithTheValueBefore()
    {
        QFETCH(bool, watched);
        QFETCH(bool, fromKnown);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, lines);
        Watched watcher;
        if (watched)
            session.watchChanges(watcher.watcher());
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        doubleRecorder().reset();
        doubleRecorder().scriptReply(CMD_READ_COUNTRY, int32Bytes({1}));
        ModuleChange change = settingChange(QStringLiteral("set region"), CMD_SET_COUNTRY, 2);
        if (fromKnown)
            change.from = sentValueJson(CMD_SET_COUNTRY, 0);
        const ModuleSession::Sent result = session.send(change);
        QCOMPARE(result.result, int(VEYRA_OK));
        QVERIFY(result.recorded);
        QCOMPARE(calls(), sent);
        QCOMPARE(watcher.lines, lines);
    }

    // The line says what only the sender learns once the call returned, and the calls made to
    // learn it are not changes of their own.
    void aCompletionFinishesTheLine()
    {
        Watched watcher;
        session.watchChanges(watcher.watcher());
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        doubleRecorder().scriptResult("Tamo_Zero", VEYRA_ERR_TIMEOUT);
        const ModuleChange zero{QStringLiteral("zero"), QJsonValue::Null, QJsonValue::Null,
                                [] { return veyraSdk().Tamo_Zero(); }};
        int resultSeen = 0;
        const ModuleSession::Sent sent = session.send(zero, [&](ModuleChange& made, int result) {
            resultSeen = result;
            (void)veyraSdk().Tamo_Tare(); // found at the boundary, but the sender's to record
            made.to = QStringLiteral("told afterwards");
        });
        QCOMPARE(resultSeen, int(VEYRA_ERR_TIMEOUT));
        QCOMPARE(sent.result, int(VEYRA_ERR_TIMEOUT));
        QCOMPARE(watcher.lines,
                 QStringList{QStringLiteral("zero||told afterwards|%1").arg(VEYRA_ERR_TIMEOUT)});
    }

    // A line the watcher could not write is the sender's to know; the module took the change.
    void aLineNotWrittenIsTold()
    {
        Watched watcher;
        watcher.writes = false;
        session.watchChanges(watcher.watcher());
        QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        const ModuleSession::Sent sent = session.send(enterUnprotected());
        QCOMPARE(sent.result, int(VEYRA_OK));
        QVERIFY(!sent.recorded);
        QCOMPARE(watcher.lines.size(), 1);
    }

    // A handler's own call is recorded as it returns, over an open link only; after a send the
    // boundary is watched again.
    void aCallFoundAtTheBoundaryIsRecorded_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("over an open link") << true << QStringList{"tare|||1", "zero|||1", "exit-tare|||1"};
        QTest::newRow("no link: no module took it") << false << QStringList();
    }

    void aCallFoundAtTheBoundaryIsRecorded()
    {
        QFETCH(bool, open);
        QFETCH(QStringList, lines);
        Watched watcher;
        session.watchChanges(watcher.watcher());
        if (open)
            QCOMPARE(session.open(kPort).result, int(VEYRA_OK));
        (void)veyraSdk().Tamo_Tare();
        if (open) // its own line, not the boundary's besides
            (void)session.send({QStringLiteral("zero"), QJsonValue::Null, QJsonValue::Null,
                                [] { return veyraSdk().Tamo_Zero(); }});
        (void)veyraSdk().Tamo_ExitTare();
        QCOMPARE(watcher.lines, lines);
    }
};

QTEST_GUILESS_MAIN(TestModuleSession)
#include "tst_modulesession.moc"
