// The service record of the window: every change the window sends over an open link, whichever
// handler sends it, is appended to the record beside the tool's settings as the call returns, before the
// handler goes on to its next send. The handlers themselves know nothing of it: the module
// session sees the calls at the library's boundary. A restore writes its own lines, with the
// values it replaced, so its calls are not recorded twice.
#include "ModuleSession.h"
#include "ServiceRecord.h"
#include "ServiceTexts.h"
#include "ToolSettings.h"
#include "uMain.h"

#include <QDir>
#include <QFileInfo>

void TfrmMain::recordChangeSent(const ModuleChange& change, int result)
{
    // The session hands over only what was sent over an open link; a restore records itself.
    if (m_restoreRecordsItself)
        return;
    // The handler that sent the change logs its own line after this; a failure here follows it.
    std::unique_ptr<ServiceRecord> record;
    const ModuleSession& session = ModuleSession::instance();
    const RecordSubject subject{session.port(), session.moduleSn(), session.adSn(), QStringLiteral("window")};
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
