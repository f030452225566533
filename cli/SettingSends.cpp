/*
 * Turns settings into module changes and sends them through sendChange(). unprotected() puts a
 * caller's sends between entering and leaving the unprotected state, and warns when leaving
 * failed. The send functions here do not call it themselves, so a caller must wrap the protected
 * ones.
 */
#include "SettingSends.h"

#include "RecordedChanges.h"
#include "VeyraLib.h"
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
    // Asking by the option's own name keeps that name in one place.
    if (run.options.own.isSet(noUnprotectOption().name))
        return send();
    int left = VEYRA_OK; // the result of leaving the state
    const bool done = insideUnprotected(
        [&](const ModuleChange& change) {
            int result = VEYRA_OK;
            const bool sent = sendChange(run, change, &result);
            // The commands that enter and leave the state pass through this callback too. Only the
            // result of leaving is kept; if that command never comes by, `left` stays VEYRA_OK and
            // no warning follows.
            if (change.code == CMD_EXIT_UNPROTECT)
                left = result;
            return sent;
        },
        send);
    if (left != VEYRA_OK) // a module that stalled inside may have stayed there
        run.warn(
            QStringLiteral("the module may still be in its unprotected state: %1; check it with \"veyractl "
                           "status\" (softProtect 1 is protected)")
                .arg(
                    failureText(CliFailure{leaveUnprotected().what, left, QString(), CliExit::Refused, {}})));
    return done;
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
