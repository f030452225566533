// Programme download through the whole chain: the window's buttons, the real library
// reading the file and sending it, kivsim flashing it. A good file raises the module's
// version; a bad one sends nothing; a line that goes away ends the download with a
// failure; closing the window during a download leaves the module usable.
#include "ToolHarness.h"

#include "LibraryText.h"
#include "TOpenDialog.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QFile>
#include <QProgressBar>
#include <QTabWidget>

#include <array>

namespace {

// The most that intelHex can address with its single type 4 record: offsets 0 to 0xFFFF, the last
// data record starting at 0xFFE0. A larger image would wrap the 16-bit record address.
constexpr int kImageSize = 64 * 1024;

// One Intel HEX record: length, address, type, data, checksum.
QByteArray hexRecord(int type, unsigned address, const QByteArray& data)
{
    QByteArray record;
    record.append(char(data.size()));
    record.append(char(address >> 8));
    record.append(char(address));
    record.append(char(type));
    record.append(data);
    unsigned sum = 0;
    for (const char byte : record)
        sum += static_cast<unsigned char>(byte);
    // The two's complement of the sum's low byte, so that all bytes of the record add up to 0
    // modulo 256. For the type 4 record below, 02+00+00+04+08+00 = 0x0E gives F2.
    record.append(char(-sum));
    return ':' + record.toHex().toUpper() + "\r\n";
}

// An image of `size` bytes at 0x0800'0000, 32 bytes a record.
QByteArray intelHex(int size)
{
    // Gives the upper 16 bits of the addresses that follow, so the data record at offset 0x20
    // lands at 0x08000020.
    QByteArray text = hexRecord(4, 0, QByteArray::fromHex("0800"));
    for (int at = 0; at < size; at += 32) {
        QByteArray data;
        // The i / 253 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 1, so neighbouring blocks differ.
        for (int i = at; i < std::min(size, at + 32); ++i)
            data.append(char((i * 7 + i / 253) & 0xFF));
        text += hexRecord(0, unsigned(at), data);
    }
    return text + ":00000001FF\r\n";
}

QString writeFile(const ToolHarness& tool, const QString& name, const QByteArray& content)
{
    const QString path = tool.privateDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    // The QFile is closed, and its buffer flushed, as it goes out of scope here, before the caller
    // hands the path on.
    return path;
}

// Read through the library itself, as the read-out page would.
QString readVersion(std::uint32_t command)
{
    std::array<char, CMD_REPLY_SIZE_VERSION> reply{};
    // A failed request gives "?", which fails the prefix checks and, in a polling wait, counts as
    // not there yet.
    if (veyraSdk().Tamo_ModuleSend(command, 0, nullptr, 0, reply.data()) != VEYRA_OK)
        return QStringLiteral("?");
    return libraryText(reply.data(), reply.size());
}

// The download page in front and `path` chosen in the file dialog.
void prepareDownload(ToolHarness& tool, const QString& path)
{
    auto* pages = tool.control<QTabWidget>("pcMain");
    pages->setCurrentWidget(tool.control<QWidget>("tsDownPrograms"));
    // The path is captured by value because the chooser is called after this function has
    // returned, when the button is clicked.
    tool.control<TOpenDialog>("dlgOpen1")->setChooser([path](QWidget*, const QStringList&, const QString&) {
        return std::optional<QString>(path);
    });
}

// Also true when no download has begun, so call it after a click that has already started one.
bool downloadOver(ToolHarness& tool, int timeoutMs = 120000)
{
    return QTest::qWaitFor([&] { return tool.window().downloadsRunning() == 0; }, timeoutMs);
}

bool buttonsEnabled(ToolHarness& tool)
{
    return tool.control<QPushButton>("btnDownLoadprg")->isEnabled() &&
           tool.control<QPushButton>("btnLCDProgramme")->isEnabled();
}

// The log from the first line the download wrote.
QStringList downloadLines(const ToolHarness& tool, int logLinesBefore)
{
    // The log's size before the click is also the index of the first new line. This holds as long
    // as the log only grows during the test.
    return tool.log().mid(logLinesBefore);
}

bool progressShown(const ToolHarness& tool, int logLinesBefore)
{
    return !downloadLines(tool, logLinesBefore).filter(QStringLiteral("进度: ")).isEmpty();
}

// Upgrade mode, progress rising to the whole image, success, end.
bool isSuccessfulRun(const QStringList& lines, int total)
{
    // Four lines are the least a good run can have: upgrade mode, one progress line, success and
    // end.
    if (lines.size() < 4 || lines.front() != QStringLiteral("进入升级模式") ||
        lines[lines.size() - 2] != QStringLiteral("成功") || lines.back() != QStringLiteral("结束"))
        return false;
    int last = 0;
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString suffix = QStringLiteral("/%1").arg(total);
        if (!line.startsWith(QStringLiteral("进度: ")) || !line.endsWith(suffix))
            return false;
        // Cuts the number out between the four-character prefix and the suffix: "进度: 32768/65536"
        // has 15 characters, so mid(4, 15 - 4 - 6) is "32768".
        const int index = line.mid(4, line.size() - 4 - suffix.size()).toInt();
        // Each value must exceed the one before, so a repeated line fails too. Text that is not a
        // number becomes 0 and fails as well, since last starts at 0.
        if (index <= last)
            return false;
        last = index;
    }
    return last == total;
}

} // namespace

class TestE2eDownload : public QObject {
    Q_OBJECT

  private slots:
    void aHexFileDownloadsAndTheVersionRises_data()
    {
        // Each row pairs a button with the version its download must change and the one it must
        // leave alone, which shows that the two programmes are not mixed up.
        QTest::addColumn<QString>("button");
        QTest::addColumn<uint>("versionCommand");
        QTest::addColumn<uint>("otherVersionCommand");
        QTest::newRow("firmware") << "btnDownLoadprg" << uint(CMD_READ_VERSION)
                                  << uint(CMD_READ_CERT_VERSION);
        QTest::newRow("display programme")
            << "btnLCDProgramme" << uint(CMD_READ_CERT_VERSION) << uint(CMD_READ_VERSION);
    }

    void aHexFileDownloadsAndTheVersionRises()
    {
        QFETCH(QString, button);
        QFETCH(uint, versionCommand);
        QFETCH(uint, otherVersionCommand);
        ToolHarness tool({"--no-pacing", "--flash-ms", "200"});
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        const QString version = readVersion(versionCommand);
        const QString otherVersion = readVersion(otherVersionCommand);
        QVERIFY(version.startsWith(QStringLiteral("KIV-M2")));
        prepareDownload(tool, writeFile(tool, QStringLiteral("programme.hex"), intelHex(kImageSize)));
        const int before = int(tool.log().size());

        tool.click(button.toLatin1().constData());
        // Looked at straight after the click, with no wait: the button has to be disabled before
        // the click returns, or a second click could start another run.
        QVERIFY(!tool.control<QPushButton>(button.toLatin1().constData())->isEnabled());
        QVERIFY(downloadOver(tool));
        const QStringList lines = downloadLines(tool, before);
        QVERIFY2(isSuccessfulRun(lines, kImageSize), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(buttonsEnabled(tool));
        auto* bar = tool.control<QProgressBar>("pbDown");
        QCOMPARE(bar->maximum(), kImageSize);
        QCOMPARE(bar->value(), kImageSize);

        const QString after = readVersion(versionCommand);
        QVERIFY2(after != version && after.startsWith(QStringLiteral("KIV-M2")),
                 qPrintable(version + QStringLiteral(" -> ") + after));
        QCOMPARE(readVersion(otherVersionCommand), otherVersion);
    }

    void aMalformedHexSendsNothing()
    {
        ToolHarness tool({"--no-pacing"}, true);
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        const QString version = readVersion(CMD_READ_VERSION);
        QByteArray hex = intelHex(4096);
        // Three characters before the end record, past the "\r\n", stands the last checksum digit
        // of the last data record. Swapping it for '1' if it is '0', else for '0', makes it differ
        // whatever it was, with the length unchanged.
        hex[hex.lastIndexOf(":00000001FF") - 3] = hex[hex.lastIndexOf(":00000001FF") - 3] == '0' ? '1' : '0';
        prepareDownload(tool, writeFile(tool, QStringLiteral("broken.hex"), hex));
        QVERIFY(QTest::qWaitFor([&] { return !tool.simRequests().isEmpty(); }, 15000));
        const QStringList requestsBefore = tool.simRequests();
        const int before = int(tool.log().size());

        tool.click("btnDownLoadprg");
        QVERIFY(downloadOver(tool));
        QCOMPARE(downloadLines(tool, before), (QStringList{"文件错误", "结束"}));
        QVERIFY(buttonsEnabled(tool));

        // One more request through the library, and it is the only one kivsim received
        // since: the download sent nothing.
        QCOMPARE(readVersion(CMD_READ_VERSION), version);
        // The trace is written by another process, so wait for the new line first. The exact
        // comparison after it then fails if the download added a request of its own.
        QVERIFY(QTest::qWaitFor([&] { return tool.simRequests().size() > requestsBefore.size(); }, 15000));
        QCOMPARE(tool.simRequests().size(), requestsBefore.size() + 1);
    }

    void unplugDuringADownloadEndsItWithAFailure()
    {
        ToolHarness tool; // paced: the transfer takes seconds
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        prepareDownload(tool, writeFile(tool, QStringLiteral("programme.hex"), intelHex(kImageSize)));
        const int before = int(tool.log().size());

        tool.click("btnLCDProgramme");
        QVERIFY(QTest::qWaitFor([&] { return progressShown(tool, before); }, 60000)); // in mid-transfer
        tool.sim().send("unplug");
        QVERIFY(!tool.sim().waitLine("unplugged", std::chrono::seconds(20)).empty());
        QVERIFY(downloadOver(tool));

        // This copy is taken as the download ends, when the disconnect line may or may not be in
        // the log yet. It is therefore taken out of the copy before the positions of the
        // download's own lines are checked.
        QStringList lines = downloadLines(tool, before);
        // The line gone is said once, after the download's own lines.
        QTRY_COMPARE(tool.log().count(QStringLiteral("COM2:115200: 连接已断开")), 1);
        lines.removeAll(QStringLiteral("COM2:115200: 连接已断开"));
        QCOMPARE(lines.front(), QStringLiteral("进入升级模式"));
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"失败", "结束"}));
        QVERIFY(!lines.contains(QStringLiteral("成功")));
        QVERIFY(buttonsEnabled(tool));
        auto* bar = tool.control<QProgressBar>("pbDown");
        QVERIFY(bar->value() < bar->maximum());
    }

    void closingDuringADownloadLeavesTheModuleUsable()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        const QString version = readVersion(CMD_READ_VERSION);
        prepareDownload(tool, writeFile(tool, QStringLiteral("programme.hex"), intelHex(kImageSize)));
        const int before = int(tool.log().size());
        tool.click("btnDownLoadprg");
        QVERIFY(QTest::qWaitFor([&] { return progressShown(tool, before); }, 60000)); // in mid-transfer

        int asked = 0;
        // Answers yes in place of the user, so that close() goes ahead; the counter shows that the
        // question came exactly once.
        tool.window().setCloseDuringDownloadQuestion([&](QWidget*) {
            ++asked;
            return true;
        });
        QVERIFY(tool.window().close());
        QCOMPARE(asked, 1);
        // Checked without waiting: close() must not return before the download has ended.
        QCOMPARE(tool.window().downloadsRunning(), 0);
        QVERIFY(!downloadLines(tool, before).contains(QStringLiteral("成功")));

        // The tool that starts next finds the module out of upgrade mode, unchanged.
        QVERIFY(QTest::qWaitFor([] { return veyraSdk().Tamo_Open("COM2:115200") == VEYRA_OK; }, 15000));
        // Polled because the module may not answer at once; a "?" from a failed read just means
        // another try.
        QVERIFY(QTest::qWaitFor([&] { return readVersion(CMD_READ_VERSION) == version; }, 15000));
    }
};

QTEST_MAIN(TestE2eDownload)
#include "tst_e2e_download.moc"
