/*
 * Turns one recorded library call into what it means for the module: the change it sent, a serial
 * number it read, or the protection state it leaves. Changes are first sorted by library function;
 * a raw module command then goes through a second sorting by its code, where reads drop out and an
 * unknown code is still recorded. The change is derived without looking at the call's result,
 * while the other two answers need a successful call. Nothing is kept between calls, so the three
 * questions can be asked in any order.
 */
#include "CallChanges.h"

#include "ModuleCommandTable.h"
#include "ModuleReading.h"
#include "ModuleStatus.h"
#include "ReadoutLines.h"
#include "UnitNames.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>
#include <span>

namespace {

// For changes that are fully told by their name: both the value before and the value after are
// null.
ModuleChange action(const QString& what)
{
    return {what, QJsonValue::Null, QJsonValue::Null, {}, 0};
}

// The value before stays null, because a call shows what was sent and not what the module held
// until then.
ModuleChange valued(const QString& what, const QJsonValue& to)
{
    return {what, QJsonValue::Null, to, {}, 0};
}

// The text of a serial number's block as the module will hold it.
QString blockText(const LibraryCall& call)
{
    // The length is tested before the cast below: a negative one would become a huge size and the
    // span would run far past the block.
    if (!call.data || call.length <= 0)
        return {};
    return Readout::replyText(std::span(static_cast<const char*>(call.data), std::size_t(call.length)));
}

ModuleChange gravitySent(const LibraryCall& call)
{
    // A missing block or one of another size is still recorded as a gravity change, but with a
    // null value, so that no bytes outside the block are read.
    if (!call.data || call.length != CMD_GRAVITY_BLOCK_SIZE)
        return valued(QStringLiteral("set gravity"), QJsonValue::Null);
    // The block holds two 32-bit numbers, high byte first, the second starting at byte 4. Bytes 00
    // 00 01 02 give 258 whatever the byte order of the computer.
    const auto* block = static_cast<const std::uint8_t*>(call.data);
    return gravityChange(qFromBigEndian<std::uint32_t>(block), qFromBigEndian<std::uint32_t>(block + 4));
}

// Commands that take no value worth recording, and those that take one.
std::optional<QString> actionName(std::uint32_t code)
{
    // An empty result is no error: it lets moduleSendChange go on to its next group of commands.
    switch (code) {
    case CMD_WEIGHT_STUDY_0:
        return QStringLiteral("learn zero");
    case CMD_TEMP_STUDY_0:
        return QStringLiteral("learn temperature zero");
    case CMD_CLEAR_TEMP_COMP:
        return QStringLiteral("clear temperature compensation");
    case CMD_ENABLE_TEMP_COMP:
        return QStringLiteral("enable temperature compensation");
    case CMD_DISABLE_TEMP_COMP:
        return QStringLiteral("disable temperature compensation");
    case CMD_ENTER_TEMP_STUDY:
        return QStringLiteral("enter temperature learning");
    case CMD_EXIT_TEMP_STUDY:
        return QStringLiteral("leave temperature learning");
    case CMD_FALL_REPAIR:
        return QStringLiteral("drop-damage repair");
    case CMD_CLEAR_ALL_PARAMS:
        return QStringLiteral("clear all parameters");
    default:
        return std::nullopt;
    }
}

std::optional<QString> settingName(std::uint32_t code)
{
    // The codes here are sent with one plain number, which settingChange receives together with
    // the code. Settings sent as a block, and the baud rate with its own numbering, are handled in
    // moduleSendChange.
    switch (code) {
    case CMD_SET_WORK_MODE:
        return QStringLiteral("set work-mode");
    case CMD_SET_WIND_LEVEL:
        return QStringLiteral("set wind-level");
    case CMD_SET_COUNTRY:
        return QStringLiteral("set region");
    case CMD_SET_FULL_SCALE:
        return QStringLiteral("set full-scale");
    case CMD_SET_FULL_SCALE_TYPE:
        return QStringLiteral("set full-scale type");
    case CMD_SET_PRECISION:
        return QStringLiteral("set precision");
    case CMD_WEIGHT_STUDY_1:
        return QStringLiteral("learn point 1");
    case CMD_WEIGHT_STUDY_2:
        return QStringLiteral("learn point 2");
    case CMD_TEMP_STUDY_1:
        return QStringLiteral("learn temperature point 1");
    case CMD_TEMP_STUDY_2:
        return QStringLiteral("learn temperature point 2");
    default:
        return std::nullopt;
    }
}

// The rate's number counts from 1 for the first rate.
QJsonValue baudRateJson(int number)
{
    // Number 1 is element 0 of the table. Numbers below 1 or beyond its size have no rate and are
    // recorded as the bare number, which also keeps the index below in range.
    const bool known = number >= 1 && number <= int(kModuleBaudRates.size());
    if (!known)
        return number;
    return positionJson(number, QString::number(kModuleBaudRates[std::size_t(number - 1)]));
}

std::optional<ModuleChange> moduleSendChange(const LibraryCall& call)
{
    // The lookup may find nothing. Such a code is not taken for a read but goes on to the default
    // case, so a possible change is not lost from the record.
    const ModuleCommand* command = findModuleCommand(call.code);
    if (command && command->isRead())
        return std::nullopt;
    if (const auto name = actionName(call.code))
        return action(*name);
    if (const auto name = settingName(call.code))
        return settingChange(*name, call.code, call.value);
    // What is left needs a value of a special form, or a change built by a function of its own.
    switch (call.code) {
    case CMD_SET_GRAVITY:
        return gravitySent(call);
    case CMD_CLEAR_GRAVITY:
        return clearGravityChange();
    case CMD_ENTER_UNPROTECT:
        return enterUnprotected();
    case CMD_EXIT_UNPROTECT:
        return leaveUnprotected();
    case CMD_SET_AD_SN:
        return valued(QStringLiteral("set ad-sn"), blockText(call));
    case CMD_SET_MODULE_SN:
        return valued(QStringLiteral("set module-sn"), blockText(call));
    case CMD_SET_BAUD_RATE:
        return valued(QStringLiteral("set baud rate"), baudRateJson(call.value));
    default: // a command this tool does not know: recorded by its code
        // The code is padded to eight hexadecimal digits: 0x1A is recorded as "command
        // 0x0000001a".
        return valued(QStringLiteral("command 0x%1").arg(call.code, 8, 16, QLatin1Char('0')), call.value);
    }
}

QJsonValue unitJson(int unit)
{
    return positionJson(unit, unitNameAt(unit));
}

QJsonValue fileName(const char* path)
{
    // The directories are dropped, so the record names the file but not where it lay. A null path
    // becomes a null value.
    return path ? QJsonValue(QFileInfo(QString::fromLocal8Bit(path)).fileName()) : QJsonValue::Null;
}

} // namespace

std::optional<ModuleChange> changeOfCall(const LibraryCall& call)
{
    using enum LibraryFunction;
    // A library function without a case here counts as no change, so a new one that alters the
    // module needs its own case to be recorded.
    switch (call.function) {
    case Tamo_ModuleSend:
        return moduleSendChange(call);
    case Tamo_SetAutoMode:
        return action(QStringLiteral("auto-mode"));
    case Tamo_Zero:
        return action(QStringLiteral("zero"));
    case Tamo_Tare:
        return action(QStringLiteral("tare"));
    case Tamo_ExitTare:
        return action(QStringLiteral("exit-tare"));
    case Tamo_PowOnZero:
        return action(QStringLiteral("power-on-zero"));
    case Tamo_OrvoZero:
        return action(QStringLiteral("orvo zero"));
    case Tamo_OrvoTare:
        return action(QStringLiteral("orvo tare"));
    case Tamo_PreTare:
        return valued(QStringLiteral("pretare"), call.value);
    case Tamo_SendFre:
        return valued(QStringLiteral("rate"), call.value);
    case Tamo_SetUnit:
        return valued(QStringLiteral("unit"), unitJson(call.value));
    case Tamo_DownloadProgramme:
        return valued(QStringLiteral("download firmware"), fileName(call.text));
    case Tamo_DownloadLCDProgramme:
        return valued(QStringLiteral("download display programme"), fileName(call.text));
    default:
        return std::nullopt;
    }
}

std::optional<SerialNumberRead> serialNumberOfCall(const LibraryCall& call)
{
    // A failed call may leave nothing usable in the reply, so it is turned away before the buffer
    // is looked at.
    if (call.function != LibraryFunction::Tamo_ModuleSend || call.result != VEYRA_OK || !call.reply)
        return std::nullopt;
    if (call.code != CMD_READ_MODULE_SN && call.code != CMD_READ_AD_SN)
        return std::nullopt;
    const auto serial =
        call.code == CMD_READ_MODULE_SN ? SerialNumberRead::Serial::Module : SerialNumberRead::Serial::Ad;
    // The reply is read at the fixed size of a serial number's reply, so the buffer has to hold at
    // least that many bytes.
    return SerialNumberRead{serial, Readout::replyText(std::span(static_cast<const char*>(call.reply),
                                                                 std::size_t(CMD_REPLY_SIZE_SN)))};
}

std::optional<bool> unprotectedAfterCall(const LibraryCall& call)
{
    // A failed attempt to enter or leave gives no answer rather than false, so the caller can keep
    // the state it knew.
    if (call.function != LibraryFunction::Tamo_ModuleSend || call.result != VEYRA_OK)
        return std::nullopt;
    switch (call.code) {
    case CMD_ENTER_UNPROTECT:
        return true;
    case CMD_EXIT_UNPROTECT:
        return false;
    case CMD_READ_STATUS: {
        if (!call.reply)
            return std::nullopt;
        TModuleStatus status{};
        // Copying the bytes avoids relying on the alignment of the reply buffer. The buffer has to
        // hold a whole status record.
        std::memcpy(&status, call.reply, sizeof status);
        return status.SoftProtect == 0;
    }
    default:
        return std::nullopt;
    }
}
