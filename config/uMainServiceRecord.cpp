// The service record of the window: every change the window sends over an open link, whichever
// handler sends it, is appended to the record beside the tool's settings as the call returns, before the
// handler goes on to its next send. The handlers themselves know nothing of it: the calls are
// seen at the library's boundary. A restore writes its own lines, with the values it
// replaced, so its calls are not recorded twice.
#include "CallChanges.h"
#include "ServiceRecord.h"
#include "ServiceTexts.h"
#include "ToolSettings.h"
#include "UiHandOver.h"
#include "uMain.h"

#include <QDir>
#include <QFileInfo>

namespace {

// On the calling thread (a download's worker too): what the call sent is taken out of the
// call's own arguments here, while they live, and handed to the window as values.
void callMadeSomewhere(const LibraryCall& call)
{
    if (call.function == LibraryFunction::Tamo_Open) {
        // Another module may be behind the port: what was known of the last one is forgotten.
        UiHandOver::post([](TfrmMain& w) {
            w.forgetModuleSerials();
            w.setModuleUnprotected(false);
        });
        return;
    }
    if (const auto unprotected = unprotectedAfterCall(call))
        UiHandOver::post([unprotected = *unprotected](TfrmMain& w) { w.setModuleUnprotected(unprotected); });
    if (auto change = changeOfCall(call)) {
        UiHandOver::post([change = std::move(*change), result = call.result](TfrmMain& w) {
            w.recordChangeSent(change, result);
        });
        return;
    }
    if (auto serial = serialNumberOfCall(call))
        UiHandOver::post([serial = std::move(*serial)](TfrmMain& w) { w.noteModuleSerial(serial); });
}

} // namespace

void TfrmMain::connectServiceRecord()
{
    VeyraLibrary::watchCalls(&callMadeSomewhere);
    connectProtectionMark();
}

void TfrmMain::forgetModuleSerials()
{
    m_moduleSn.reset();
    m_adSn.reset();
}

void TfrmMain::noteModuleSerial(const SerialNumberRead& serial)
{
    (serial.serial == SerialNumberRead::Serial::Module ? m_moduleSn : m_adSn) = serial.text;
}

void TfrmMain::recordChangeSent(const ModuleChange& change, int result)
{
    // Closed: no module can have taken it, and opening's own active upload comes before the
    // link counts as open.
    if (m_linkState == LinkState::Closed || m_restoreRecordsItself)
        return;
    // The handler that sent the change logs its own line after this; a failure here follows it.
    std::unique_ptr<ServiceRecord> record;
    const RecordSubject subject{m_openedPort, m_moduleSn, m_adSn, QStringLiteral("window")};
    if (!openServiceRecord(subject, record, LogWhen::AfterOutcome) || !record)
        return;
    if (!record->write(change, result))
        logRecordCannotWrite(record->path(), record->error(), LogWhen::AfterOutcome);
}

bool TfrmMain::openServiceRecord(const RecordSubject& subject, std::unique_ptr<ServiceRecord>& record,
                                 LogWhen when)
{
    if (!ToolSettings().serviceRecordOn())
        return true;
    const QString path = ToolSettings::serviceRecordPath();
    (void)QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    record = ServiceRecord::open(path, error);
    if (!record) {
        logRecordCannotWrite(path, error, when);
        return false;
    }
    record->setSubject(subject);
    return true;
}

void TfrmMain::logRecordCannotWrite(const QString& path, const QString& error, LogWhen when)
{
    const QString line =
        serviceText(ServiceTexts::RecordCannotWrite).arg(QDir::toNativeSeparators(path), error);
    if (when == LogWhen::AfterOutcome)
        m_log.lineAfterOutcome(line);
    else
        m_log.line(line);
}
