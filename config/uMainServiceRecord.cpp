// The service record of the window: every change the window sends over an open link, whichever
// handler sends it, is appended to the record beside the tool's settings as the call returns, before the
// handler goes on to its next send. The handlers themselves know nothing of it: the module
// session sees the calls at the library's boundary. A restore sends its changes through the
// session with the values they replace, into a record of its own.
#include "ModuleSession.h"
#include "ServiceRecord.h"
#include "ServiceTexts.h"
#include "ToolSettings.h"
#include "uMain.h"

#include <QDir>
#include <QFileInfo>

bool TfrmMain::recordChangeSent(const ModuleChange& change, int result)
{
    // The restore logs a line that cannot be written itself, and stops.
    if (m_restoreRecord)
        return m_restoreRecord->write(change, result);
    // The handler that sent the change logs its own line after this; a failure here follows it.
    std::unique_ptr<ServiceRecord> record;
    const ModuleSession& session = ModuleSession::instance();
    const RecordSubject subject{session.port(), session.moduleSn(), session.adSn(), QStringLiteral("window")};
    if (!openServiceRecord(subject, record, LogWhen::AfterOutcome) || !record)
        return true;
    if (!record->write(change, result))
        logRecordCannotWrite(record->path(), record->error(), LogWhen::AfterOutcome);
    return true;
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
