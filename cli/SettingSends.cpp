#include "SettingSends.h"

#include "GravityValue.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

bool sendSetting(CliRun& run, const QString& step, std::uint32_t code, int value)
{
    return run.succeeded(step, veyraSdk().Tamo_ModuleSend(code, value, nullptr, 0, nullptr));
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
    // Nothing protected is sent when entering failed; leaving is still tried, since a
    // request that timed out may have reached the module.
    const bool entered = sendSetting(run, QStringLiteral("enter unprotected state"), CMD_ENTER_UNPROTECT, 0);
    const bool sent = entered && send();
    const bool left = sendSetting(run, QStringLiteral("leave unprotected state"), CMD_EXIT_UNPROTECT, 0);
    return sent && left;
}

bool sendFullScale(CliRun& run, int count, int type)
{
    // The magnitude only once the count was taken, as the window does.
    return sendSetting(run, QStringLiteral("set full-scale"), CMD_SET_FULL_SCALE, count) &&
           sendSetting(run, QStringLiteral("set full-scale type"), CMD_SET_FULL_SCALE_TYPE, type);
}

bool sendGravity(CliRun& run, std::uint32_t calibration, std::uint32_t use)
{
    const auto block = gravityBlock(calibration, use);
    const int result =
        veyraSdk().Tamo_ModuleSend(CMD_SET_GRAVITY, 0, block.data(), int(block.size()), nullptr);
    return run.succeeded(QStringLiteral("set gravity"), result);
}

bool clearGravity(CliRun& run)
{
    return sendSetting(run, QStringLiteral("clear gravity"), CMD_CLEAR_GRAVITY, 0);
}
