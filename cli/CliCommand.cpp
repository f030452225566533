#include "CliCommand.h"

#include <QJsonObject>

#include <algorithm>

#include "ErrorCode.h"
#include "VeyraLib.h"

bool CliRun::succeeded(const QString& step, int result)
{
    if (result == VEYRA_OK)
        return true;
    if (!failure)
        failure = CliFailure{step, result, QString(), CliExit::Refused};
    return false;
}

bool CliRun::fail(const QString& message, CliExit exit)
{
    if (!failure)
        failure = CliFailure{QString(), 0, message, exit};
    return false;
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
    QString text = failure.step + QStringLiteral(": Fail! ") + formatErrorCode(failure.result);
    if (const QString meaning = libraryErrorMeaning(failure.result); !meaning.isEmpty())
        text += QStringLiteral(" (") + meaning + QLatin1Char(')');
    return text;
}

// Code and reason apart, so that a script need not take the message apart.
QJsonObject failureObject(const CliFailure& failure)
{
    QJsonObject error{{QStringLiteral("message"), failureText(failure)},
                      {QStringLiteral("exit"), int(failure.exit)}};
    if (failure.message.isEmpty()) {
        error.insert(QStringLiteral("step"), failure.step);
        error.insert(QStringLiteral("code"), failure.result);
        error.insert(QStringLiteral("codeText"), formatErrorCode(failure.result));
        error.insert(QStringLiteral("reason"), libraryErrorMeaning(failure.result));
    } else {
        error.insert(QStringLiteral("reason"), failure.message);
    }
    return error;
}
