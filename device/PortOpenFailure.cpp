#include "PortOpenFailure.h"

#include "ErrorCode.h"
#include "VeyraLib.h"

QString portOpenFailureText(int result)
{
    switch (result) {
    case VEYRA_ERR_PORT_NOT_FOUND:
        return QStringLiteral("端口不存在");
    case VEYRA_ERR_PORT_IN_USE:
        return QStringLiteral("端口已被其它程序占用");
    case VEYRA_ERR_PORT_DENIED:
        return QStringLiteral("无权访问该端口");
    case VEYRA_ERR_NOT_SERIAL:
        return QStringLiteral("不是串口设备");
    case VEYRA_ERR_OPEN_FAILED:
        return QStringLiteral("端口无法打开或设置");
    default:
        return formatErrorCode(result);
    }
}
