/*
 * Keeps the first failure of a running command and words it for the user. succeeded() and fail()
 * store a CliFailure in the CliRun and answer false, so an action can return their result
 * directly; failureText() and failureObject() turn that failure into a line or a JSON object. An
 * empty message marks a failed library call, a filled one the command's own problem, and both
 * renderings branch on that.
 */
#include "CliCommand.h"

#include <QJsonObject>

#include <algorithm>

#include "ErrorCode.h"
#include "VeyraLib.h"
#include "VeyraLibrary.h"

const std::vector<CliExitStatus>& exitStatusTable()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<CliExitStatus> table{
        {CliExit::Ok, QStringLiteral("success")},
        {CliExit::Refused,
         QStringLiteral("the module or the library refused, or bad input: a file that cannot be "
                        "read or written, or is not what it should be")},
        {CliExit::Usage, QStringLiteral("bad usage: the command line itself; nothing was sent")},
        {CliExit::NotStable, QStringLiteral("no stable reading in time")},
        {CliExit::NoValidWeight, QStringLiteral("the module reports overload or no power-on zero (state F)")},
        {CliExit::AnotherModule,
         QStringLiteral("another module: restore of a backup whose serial numbers differ "
                        "(--dry-run still shows the changes, --force restores it)")},
        {CliExit::Stopped,
         QStringLiteral("stopped by the user (Ctrl+C, SIGTERM, SIGHUP) before the command was "
                        "done; watch ends this way with 0")},
        {CliExit::LineLost, QStringLiteral("line lost: the line went away, or the module's reports stopped "
                                           "(watch)")},
        {CliExit::CheckFailed, QStringLiteral("check failed: a calibration load is not the one asked for, or "
                                              "the check weighs off by more than --max-error")},
    };
    return table;
}

bool CliRun::succeeded(const QString& step, int result)
{
    if (result == VEYRA_OK)
        return true;
    // The declared code serves this comparison only; the failure keeps the result as the library
    // gave it, which the texts below format.
    const bool lost = VeyraLibrary::declaredResult(result) == VEYRA_ERR_LINK_LOST;
    if (!failure)
        failure = CliFailure{step, result, QString(), lost ? CliExit::LineLost : CliExit::Refused, QString()};
    return false;
}

bool CliRun::fail(const QString& message, CliExit exit)
{
    // An earlier failure stays in place with its status: after LineLost (7), a call with Refused
    // (1) changes nothing.
    if (!failure)
        failure = CliFailure{QString(), 0, message, exit, QString()};
    return false;
}

CliOption forceOption()
{
    return {
        QStringLiteral("force"), QString(),
        QStringLiteral("backup: replace FILE.json; restore: a backup of another module too; learn and "
                       "calibrate: take the load on the scale without comparing it with the one asked for")};
}

bool CliCommand::takes(const QString& option) const
{
    return std::any_of(options.cbegin(), options.cend(),
                       [&](const CliOption& own) { return own.name == option; });
}

QString failureText(const CliFailure& failure)
{
    if (!failure.message.isEmpty())
        return failure.message;
    // Reads "step: Fail! code (meaning); detail", where the last two parts appear only if there is
    // text for them.
    QString text = failure.step + QStringLiteral(": Fail! ") + formatErrorCode(failure.result);
    if (const QString meaning = libraryErrorMeaning(failure.result); !meaning.isEmpty())
        text += QStringLiteral(" (") + meaning + QLatin1Char(')');
    if (!failure.detail.isEmpty())
        text += QStringLiteral("; ") + failure.detail;
    return text;
}

// Code and reason apart, so that a script need not take the message apart.
QJsonObject failureObject(const CliFailure& failure)
{
    QJsonObject error{{QStringLiteral("message"), failureText(failure)},
                      {QStringLiteral("exit"), int(failure.exit)}};
    // The step and the code exist only for a library call. Both branches set "reason", so a script
    // can read it without telling the two kinds apart.
    if (failure.message.isEmpty()) {
        error.insert(QStringLiteral("step"), failure.step);
        error.insert(QStringLiteral("code"), failure.result);
        error.insert(QStringLiteral("codeText"), formatErrorCode(failure.result));
        error.insert(QStringLiteral("reason"), libraryErrorMeaning(failure.result));
    } else {
        error.insert(QStringLiteral("reason"), failure.message);
    }
    // Added for both kinds of failure, whereas failureText() returns a message without its detail.
    if (!failure.detail.isEmpty())
        error.insert(QStringLiteral("detail"), failure.detail);
    return error;
}
