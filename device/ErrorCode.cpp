/*
 * Puts a library result into words for the user in two independent ways that share no state: as a
 * number, which works for any value, and as a short meaning, which can be empty. The number is
 * made from the result as given. The meaning is chosen from what VeyraLibrary::declaredResult
 * returns for it, so the two need not rest on the same value.
 */
#include "ErrorCode.h"

#include "VeyraLib.h"
#include "VeyraLibrary.h"

QString formatErrorCode(int result)
{
    // The cast makes a negative result show its 32-bit pattern: -1 becomes FFFFFFFF, while 5
    // becomes 0005. Padding only lengthens, so a result of more than four digits is not cut.
    return QStringLiteral("Error Code:") +
           QString::number(static_cast<quint32>(result), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString libraryErrorMeaning(int result)
{
    switch (VeyraLibrary::declaredResult(result)) {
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
        return QStringLiteral("busy: a download runs, or the module is busy or needs another state first");
    case VEYRA_ERR_UPGRADE_MODE:
        return QStringLiteral("the module stays in its upgrade mode: download the programme again");
    case VEYRA_ERR_BAD_ARGUMENT:
        return QStringLiteral("a value or file the module or library does not take");
    case VEYRA_ERR_LINK_LOST:
        return QStringLiteral("the line went away");
    case VEYRA_ERR_PORT_NOT_FOUND:
        return QStringLiteral("no such port: no device or link of that name (is kivsim running, the adapter "
                              "plugged in?)");
    case VEYRA_ERR_PORT_IN_USE:
        return QStringLiteral(
            "the port is in use by another program (the window may hold it: press 关闭 there)");
    case VEYRA_ERR_PORT_DENIED:
        return QStringLiteral("this user may not open the port (add the user to the group dialout)");
    case VEYRA_ERR_NOT_SERIAL:
        return QStringLiteral("that name is not a serial device");
    case VEYRA_ERR_NOT_STABLE:
        return QStringLiteral("the module refused: the weight is not stable; wait until it settles");
    case VEYRA_ERR_ZERO_RANGE:
        return QStringLiteral("the module refused: the weight is outside the zero range; empty the platform");
    case VEYRA_ERR_PROTECTED:
        return QStringLiteral("the module refused: protected; the setting needs the unprotected state");
    case VEYRA_ERR_OUT_OF_RANGE:
        return QStringLiteral("the module refused: the weight or value is out of range");
    case VEYRA_ERR_NO_LIBRARY:
        return QStringLiteral("no usable VeyraSDK");
    // A successful result has no case either and ends here with an empty text, so callers must be
    // ready for one.
    default:
        return {};
    }
}
