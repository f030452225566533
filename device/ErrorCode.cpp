#include "ErrorCode.h"

#include "VeyraLib.h"

QString formatErrorCode(int result)
{
    return QStringLiteral("Error Code:") +
           QString::number(static_cast<quint32>(result), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString libraryErrorMeaning(int result)
{
    switch (result) {
    case VEYRA_ERR_NOT_OPEN:
        return QStringLiteral("no port is open");
    case VEYRA_ERR_OPEN_FAILED:
        return QStringLiteral("the port cannot be opened or configured");
    case VEYRA_ERR_BAD_OPEN_TEXT:
        return QStringLiteral("the open text is not NAME:RATE");
    case VEYRA_ERR_TIMEOUT:
        return QStringLiteral("no answer within the time-out");
    case VEYRA_ERR_FRAMING:
        return QStringLiteral("an answer that cannot be understood");
    case VEYRA_ERR_REFUSED:
        return QStringLiteral("the module refused");
    case VEYRA_ERR_UNKNOWN_COMMAND:
        return QStringLiteral("the command is not known");
    case VEYRA_ERR_BUSY:
        return QStringLiteral("busy: a download runs or the module is in another state");
    case VEYRA_ERR_BAD_ARGUMENT:
        return QStringLiteral("a value or file the module or library does not take");
    case VEYRA_ERR_LINK_LOST:
        return QStringLiteral("the line went away");
    case VEYRA_ERR_NO_LIBRARY:
        return QStringLiteral("no usable VeyraSDK");
    default:
        return {};
    }
}
