#include "SettingSends.h"

#include "RecordedChanges.h"
#include "uDefineCmd.h"

bool sendSetting(CliRun& run, const QString& step, std::uint32_t code, int value)
{
    return sendChange(run, settingChange(step, code, value));
}

CliOption noUnprotectOption()
{
    return {QStringLiteral("no-unprotect"), QString(),
            QStringLiteral("send protected settings alone (the module is already unprotected)")};
}

bool unprotected(CliRun& run, const std::function<bool()>& send)
{
    if (run.options.own.isSet(noUnprotectOption().name))
        return send();
    return insideUnprotected([&run](const ModuleChange& change) { return sendChange(run, change); }, send);
}

bool sendFullScale(CliRun& run, int count, int type)
{
    // The magnitude only once the count was taken, as the window does.
    return sendSetting(run, QStringLiteral("set full-scale"), CMD_SET_FULL_SCALE, count) &&
           sendSetting(run, QStringLiteral("set full-scale type"), CMD_SET_FULL_SCALE_TYPE, type);
}

bool sendGravity(CliRun& run, std::uint32_t calibration, std::uint32_t use)
{
    return sendChange(run, gravityChange(calibration, use));
}

bool clearGravity(CliRun& run)
{
    return sendChange(run, clearGravityChange());
}
