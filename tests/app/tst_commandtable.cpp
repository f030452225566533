// The module command codes, reply and data block sizes and the buttons that send them, read
// from the table of docs/protocol.md. The window, the library, kivsim, veyractl and the other
// tests all take them from uDefineCmd.h and its command table, so a wrong code or size there
// would pass every other test: here each is checked against the table, whose rows name their
// code by the header's constant, and against what the window sends when its button is pressed.
#include "DoubleFixture.h"
#include "ModuleReadouts.h"
#include "TypeAsUser.h"
#include "uDefineCmd.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <string>

using veyradouble::Call;

namespace {

struct ProtocolRow {
    QString name;
    uint code = 0;
    int dataSize = 0;  // bytes of the data block, 0 for none
    int replySize = 0; // bytes, 0 for no reply
    QString button;    // the window's control that sends it
};

// The rows of the command table in docs/protocol.md: "| 0x50020000 | `CMD_READ_STATUS` | 0 |
// 24 | ... | `btnGetProtectF` |".
const QList<ProtocolRow>& documentedCommands()
{
    static const QList<ProtocolRow> rows = [] {
        QList<ProtocolRow> found;
        QFile doc(QStringLiteral(VEYRA_SOURCE_DIR "/docs/protocol.md"));
        if (!doc.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("cannot read docs/protocol.md");
        static const QRegularExpression row(
            QStringLiteral(R"(^\| (0x[0-9A-F]{8}) \| `(CMD_\w+)` \| (\d+) \| (\d+) \| .* \| `(\w+)` \|$)"));
        for (const QString& line : QString::fromUtf8(doc.readAll()).split(QLatin1Char('\n'))) {
            // The frame-type table above it has codes of two digits.
            static const QRegularExpression commandCode(QStringLiteral(R"(^\| 0x[0-9A-Fa-f]{8} \|)"));
            if (!commandCode.match(line).hasMatch())
                continue;
            const QRegularExpressionMatch match = row.match(line);
            if (!match.hasMatch())
                qFatal("a row of the command table in docs/protocol.md does not read: %s", qPrintable(line));
            found.append({match.captured(2), match.captured(1).toUInt(nullptr, 16), match.captured(3).toInt(),
                          match.captured(4).toInt(), match.captured(5)});
        }
        return found;
    }();
    return rows;
}

} // namespace

class TestCommandTable : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void commandCodes_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("replySize");
        QTest::addColumn<QString>("button");
        for (const ProtocolRow& row : documentedCommands())
            QTest::newRow(qPrintable(row.name)) << row.code << row.replySize << row.button;
    }

    void commandCodes()
    {
        QFETCH(uint, code);
        QFETCH(int, replySize);
        QFETCH(QString, button);
        // The header's constant of that name: the table names each row's code by it.
        const auto named =
            std::find_if(kModuleCommands.begin(), kModuleCommands.end(), [](const ModuleCommand& c) {
                return QByteArray(c.name.data(), qsizetype(c.name.size())) == QTest::currentDataTag();
            });
        QVERIFY(named != kModuleCommands.end());
        QCOMPARE(uint(named->code), code);
        QCOMPARE(cmdReplySize(code), replySize);
        const ModuleCommand* shared = findModuleCommand(code);
        QVERIFY(shared);
        QCOMPARE(QByteArray(shared->name.data(), qsizetype(shared->name.size())),
                 QByteArray(QTest::currentDataTag()));
        QCOMPARE(shared->isRead(), replySize > 0);
        if (const ModuleReadout* read = findModuleReadout(code)) // the window runs it by this name
            QCOMPARE(QString::fromLatin1(read->button.data(), qsizetype(read->button.size())), button);

        auto w = newShownWindow();
        // Inputs that let every handler send: a g in range for the gravity setting.
        typeAsUser(control<QLineEdit>(w.get(), "edAdJustJZ"), QStringLiteral("9.8"));
        typeAsUser(control<QLineEdit>(w.get(), "edAdJustSY"), QStringLiteral("9.8"));
        doubleRecorder().reset();
        control<QPushButton>(w.get(), qPrintable(button))->click();
        const std::vector<Call> calls = doubleRecorder().calls();
        const auto sent = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
            return c.name == "Tamo_ModuleSend" && c.code == code;
        });
        QVERIFY2(sent != calls.end(), qPrintable(button + QStringLiteral(" did not send the code")));
        QCOMPARE(sent->hasReply, replySize > 0);
    }

    // The blocks of the three commands that carry one, and none elsewhere.
    void dataBlocks()
    {
        for (const ProtocolRow& row : documentedCommands()) {
            const ModuleCommand* shared = findModuleCommand(row.code);
            QVERIFY2(shared, qPrintable(row.name));
            QVERIFY2(shared->dataSize == row.dataSize, qPrintable(row.name));
        }
    }

    // A command in the shared table that the protocol does not list would be sent by
    // veyractl or answered by kivsim unchecked.
    void sharedTableHoldsNoOtherCommand()
    {
        for (const ModuleCommand& command : kModuleCommands) {
            const QList<ProtocolRow>& documented = documentedCommands();
            const auto listed =
                std::find_if(documented.begin(), documented.end(),
                             [&](const ProtocolRow& row) { return row.code == command.code; });
            QVERIFY2(listed != documented.end(), std::string(command.name).c_str());
        }
    }
};

QTEST_MAIN(TestCommandTable)
#include "tst_commandtable.moc"
