/*
 * Maps the result of a failed open to a status text. The code first goes through
 * VeyraLibrary::declaredResult, so a port reason is named only when the loaded library declares
 * that its numbers carry that meaning.
 */
#include "PortOpenFailure.h"

#include "ErrorCode.h"
#include "VeyraLib.h"
#include "VeyraLibrary.h"
#include "uLangDefine.h"

PortOpenFailure portOpenFailure(int result)
{
    switch (VeyraLibrary::declaredResult(result)) {
    case VEYRA_ERR_PORT_NOT_FOUND:
        return {uLangDefine::PortNotFound, QStringLiteral("端口不存在")};
    case VEYRA_ERR_PORT_IN_USE:
        return {uLangDefine::PortInUse, QStringLiteral("端口已被其它程序占用")};
    case VEYRA_ERR_PORT_DENIED:
        return {uLangDefine::PortDenied, QStringLiteral("无权访问该端口")};
    case VEYRA_ERR_NOT_SERIAL:
        return {uLangDefine::NotSerialPort, QStringLiteral("不是串口设备")};
    case VEYRA_ERR_OPEN_FAILED:
        return {uLangDefine::PortOpenFailed, QStringLiteral("端口无法打开或设置")};
    case VEYRA_ERR_UNDECLARED:
        return {}; // a plain failure: the bar stays empty, as for any closed link
    default:
        return {QString(), formatErrorCode(result)};
    }
}
