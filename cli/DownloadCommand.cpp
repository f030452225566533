// download FILE [--lcd]: the library's blocking transfer with its events as
// lines, and on a terminal a progress bar redrawn in place.
#include "Bytes.h"
#include "CliArguments.h"
#include "CliCommand.h"
#include "DownloadEvent.h"
#include "ErrorCode.h"
#include "ImageFile.h"
#include "LibraryPath.h"
#include "ModuleReading.h"
#include "ModuleSession.h"
#include "ReadoutLines.h"
#include "RecordedChanges.h"
#include "ReplyArea.h"
#include "StopRequest.h"
#include "VeyraLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr int kBarWidth = 40;
constexpr int kVersionTries = 5;

// What the events of the running download did; the library may call from a thread of its own.
class DownloadShow {
  public:
    DownloadShow(CliConsole& console, bool json) : m_console(console), m_json(json) {}

    void event(int code, int index, int total)
    {
        const DownloadEventView view = describeDownloadEvent(code, index, total, defaultTexts());
        std::lock_guard lock(m_mutex);
        m_failed = m_failed || code == VEYRA_DL_FAILURE || code == VEYRA_DL_FILE_ERROR;
        m_fileRefused = m_fileRefused || code == VEYRA_DL_FILE_ERROR;
        m_succeeded = m_succeeded || code == VEYRA_DL_SUCCESS;
        if (!view.line)
            return;
        m_events.append(eventObject(code, index, total, *view.line));
        if (m_json)
            return;
        if (view.bar && m_console.outIsTerminal())
            drawBar(*view.bar, *view.line);
        else
            writeLine(*view.line);
    }
    // Ends a bar drawn in place before anything else is written.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        endBar();
    }
    [[nodiscard]] bool failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }
    [[nodiscard]] bool fileRefused() const
    {
        std::lock_guard lock(m_mutex);
        return m_fileRefused;
    }
    [[nodiscard]] bool succeeded() const
    {
        std::lock_guard lock(m_mutex);
        return m_succeeded;
    }
    [[nodiscard]] QJsonArray events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

  private:
    // Numbers as numbers, the line as the window's log shows it.
    static QJsonObject eventObject(int code, int index, int total, const QString& line)
    {
        QJsonObject event{{QStringLiteral("event"), eventName(code)}, {QStringLiteral("text"), line}};
        if (code == VEYRA_DL_PROGRESS) {
            event.insert(QStringLiteral("done"), index);
            event.insert(QStringLiteral("total"), total);
        }
        return event;
    }
    static QString eventName(int code)
    {
        switch (code) {
        case VEYRA_DL_END:
            return QStringLiteral("end");
        case VEYRA_DL_FILE_ERROR:
            return QStringLiteral("file-error");
        case VEYRA_DL_PROGRESS:
            return QStringLiteral("progress");
        case VEYRA_DL_SUCCESS:
            return QStringLiteral("success");
        case VEYRA_DL_FAILURE:
            return QStringLiteral("failure");
        case VEYRA_DL_UPGRADE_MODE:
            return QStringLiteral("upgrade-mode");
        default:
            break;
        }
        return QString::number(code);
    }
    static DownloadTextLookup defaultTexts()
    {
        return [](const QString&, const QString& defaultText) { return defaultText; };
    }
    void drawBar(const ProgressBarSetting& bar, const QString& line)
    {
        const int filled = bar.maximum > 0 ? int(qint64(bar.value) * kBarWidth / bar.maximum) : 0;
        m_console.outInPlace(
            QStringLiteral("\r[%1%2] %3")
                .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
                .arg(line));
        m_barShown = true;
    }
    void writeLine(const QString& line)
    {
        endBar();
        m_console.out(line);
    }
    void endBar()
    {
        if (m_barShown)
            m_console.outInPlace(QStringLiteral("\n"));
        m_barShown = false;
    }

    CliConsole& m_console;
    bool m_json;
    mutable std::mutex m_mutex;
    QJsonArray m_events;
    bool m_barShown = false;
    bool m_failed = false;
    bool m_fileRefused = false;
    bool m_succeeded = false;
};

DownloadShow* g_show = nullptr; // the running download's, for the library's callback

void VEYRA_CALL DownloadProgrammeInfo(int nErrorCode, int Index, int Total)
{
    if (g_show)
        g_show->event(nErrorCode, Index, Total);
}

// A stop signal ends the transfer by closing the port; the library then fails the
// download and tells the module to leave its upgrade mode as soon as it can. The
// caller's StopRequest catches the signals.
class StopByClosing {
  public:
    StopByClosing()
        : m_thread([this] {
              while (!m_done) {
                  if (StopRequest::raised()) {
                      (void)veyraSdk().Tamo_Close();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~StopByClosing()
    {
        m_done = true;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The version read by `code` (firmware or display programme); null when it cannot be read.
// A module still restarting may miss a request or two.
QJsonValue versionNow(std::uint32_t code)
{
    ReplyArea<CMD_REPLY_SIZE_VERSION> version;
    const int result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(code, 0, nullptr, 0, version.data()); }, kVersionTries);
    return result == VEYRA_OK ? QJsonValue(Readout::replyText(version.reply())) : QJsonValue();
}

// After a stop: what became of the module, and the version it runs.
struct AfterStop {
    QString said;
    QJsonValue version;
};

// The library tells the module to leave its upgrade mode before its next request on
// a port, but the port was closed to stop the transfer and this program is about to
// end: open it once more and ask, or the module would refuse everything until it is
// switched off.
AfterStop afterStop(const QString& openText, std::uint32_t versionRead)
{
    ModuleSession& session = ModuleSession::instance();
    int result = session.open(openText).result;
    if (result == VEYRA_OK)
        result = session.awaitModule();
    if (result == VEYRA_OK)
        return {QStringLiteral("the module has left its upgrade mode"), versionNow(versionRead)};
    return {QStringLiteral("the module may still be in its upgrade mode (%1)").arg(formatErrorCode(result)),
            QJsonValue()};
}

// The image as the module checks it: its size and CRC-32, of the bytes a HEX file describes,
// or of the file's bytes where veyractl's reader does not read it (a format of another library).
QJsonObject imageDetails(const QByteArray& path)
{
    const veyra::sdk::ImageResult read = veyra::sdk::loadImageFile(path.toStdString());
    std::vector<std::uint8_t> bytes = read.image;
    QString key = QStringLiteral("image");
    if (!read.ok()) {
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray content = file.readAll();
        bytes.assign(content.begin(), content.end());
        key = QStringLiteral("file");
    }
    const quint32 crc = veyra::proto::crc32(bytes);
    return {{key, QJsonObject{{QStringLiteral("size"), qint64(bytes.size())},
                              {QStringLiteral("crc32"),
                               QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper()}}}};
}

// The library's file error names no reason: read the file as it does, and say what is wrong
// with it. Empty when the reader finds nothing wrong (the library refused for its own reason).
QString fileProblem(const QString& file, const QByteArray& path)
{
    const veyra::sdk::ImageResult read = veyra::sdk::loadImageFile(path.toStdString());
    if (read.ok())
        return {};
    const veyra::sdk::ImageError& error = *read.error;
    const QString reason = QString::fromStdString(error.reason);
    switch (error.problem) {
    case veyra::sdk::ImageProblem::Empty:
        return QStringLiteral("%1 is empty (%2)").arg(file, reason);
    case veyra::sdk::ImageProblem::TooLarge:
        return QStringLiteral("%1 is too large for the module (%2)").arg(file, reason);
    case veyra::sdk::ImageProblem::Unreadable:
        return QStringLiteral("cannot read %1 (%2)").arg(file, reason);
    case veyra::sdk::ImageProblem::NotIntelHex:
        break;
    }
    if (error.line == 0)
        return QStringLiteral("%1 is not Intel HEX (%2)").arg(file, reason);
    return QStringLiteral("%1 is not Intel HEX: line %2: %3").arg(file).arg(error.line).arg(reason);
}

// How the transfer ended, and what runs on the module since.
struct Transfer {
    bool stopped = false;
    AfterStop after;
    QJsonValue version;
    std::optional<RecordedEnd> ended; // where its result does not say it
};

// Once the transfer returned: what runs on the module now, after a stop once it has been asked
// to leave its upgrade mode. `failedAsOk`: its events said it failed, its result did not.
Transfer transferEnded(const QString& openText, std::uint32_t versionRead, bool failedAsOk)
{
    Transfer transfer;
    transfer.stopped = StopRequest::raised();
    if (transfer.stopped)
        transfer.after = afterStop(openText, versionRead);
    transfer.version = transfer.stopped ? transfer.after.version : versionNow(versionRead);
    if (transfer.stopped)
        transfer.ended = RecordedEnd{QStringLiteral("Stopped"),
                                     QStringLiteral("stopped by the user; ") + transfer.after.said};
    else if (failedAsOk) // no success in the record, whatever the call answered
        transfer.ended = RecordedEnd{QStringLiteral("Fail!"), QStringLiteral("the transfer did not succeed")};
    return transfer;
}

bool download(CliRun& run, const QString& file, const QByteArray& path)
{
    // Held until the end: a signal during the clean-up after a stop must not end the
    // program before the module is told to leave its upgrade mode.
    StopRequest stopSignals;
    const bool lcd = run.options.own.isSet(QStringLiteral("lcd"));
    const std::uint32_t versionRead = lcd ? CMD_READ_CERT_VERSION : CMD_READ_VERSION;
    const auto call = lcd ? veyraSdk().Tamo_DownloadLCDProgramme : veyraSdk().Tamo_DownloadProgramme;
    ModuleChange change{lcd ? QStringLiteral("download display programme")
                            : QStringLiteral("download firmware"),
                        QJsonValue::Null, file, [&] {
                            StopByClosing stop;
                            return call(path.constData(), &DownloadProgrammeInfo);
                        }};
    if (run.serviceRecord) // the version it replaces, for the record
        change.from = versionNow(versionRead);
    DownloadShow show(run.console, run.options.json);
    g_show = &show;
    Transfer transfer;
    const ModuleSession::Sent sent =
        ModuleSession::instance().send(change, [&](ModuleChange& made, int result) {
            g_show = nullptr;
            show.finish();
            transfer = transferEnded(run.options.openText, versionRead, show.failed() && result == VEYRA_OK);
            made.details = imageDetails(path);
            made.details.insert(QStringLiteral("versionAfter"), transfer.version);
            made.ended = transfer.ended;
        });
    if (!lineWritten(run, sent, change.what))
        return false;
    const int result = sent.result;
    run.streamed = !run.options.json;
    run.record.add(QStringLiteral("file"), file);
    run.record.add(QStringLiteral("target"), lcd ? QStringLiteral("display") : QStringLiteral("module"));
    run.record.add(QStringLiteral("events"), show.events(), QString());
    if (transfer.stopped)
        return run.fail(QStringLiteral("download: stopped; ") + transfer.after.said, CliExit::Stopped);
    if (show.fileRefused() && result != VEYRA_OK) {
        if (const QString problem = fileProblem(file, path); !problem.isEmpty())
            return run.fail(QStringLiteral("download: Fail! %1: %2").arg(formatErrorCode(result), problem),
                            CliExit::Refused);
    }
    // The library's own result counts even when its events did not say so.
    if (!run.succeeded(QStringLiteral("download"), result))
        return false;
    if (show.failed() || !show.succeeded())
        return run.fail(QStringLiteral("download: the transfer did not succeed"), CliExit::Refused);
    // The firmware the module runs now, so a script sees what it got.
    if (!lcd)
        run.record.add(QStringLiteral("version"), transfer.version, transfer.version.toString());
    return true;
}

CliPlanned planDownload(const QStringList& args, const CliOptions&)
{
    if (args.size() != 1)
        return CliPlanned::refuse(QStringLiteral("download: ") + argumentCountProblem(args, 1, 1));
    const QString file = args[0];
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) // bad input, as a file that is malformed
        return CliPlanned::refuse(QStringLiteral("download: cannot read %1").arg(file), CliExit::Refused);
    const std::optional<QByteArray> path = exactEightBitText(info.absoluteFilePath());
    if (!path)
        return CliPlanned::refuse(
            QStringLiteral("download: the path %1 has characters the system's code page cannot hold")
                .arg(file));
    return CliPlanned::accept([file, path = *path](CliRun& run) { return download(run, file, path); });
}

} // namespace

void addDownloadCommand(std::vector<CliCommand>& commands)
{
    commands.push_back(
        {QStringLiteral("download"),
         QStringLiteral("FILE"),
         QStringLiteral("send firmware (.hex or .bin) to the module; --lcd: the display programme"),
         &planDownload,
         {{QStringLiteral("lcd"), QString(),
           QStringLiteral("the display programme instead of the module's")}},
         CliNeeds::Module,
         true});
}
