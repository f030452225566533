// Every module command the tool sends, once, as the line carries it: its code, name,
// reply and data sizes and what its reply holds. The device library takes its reply sizes
// from here and kivsim its data sizes; how the front ends name and show a read is apart
// (config/ModuleReadouts.h), so that neither needs more than these facts. No Qt.
#pragma once

#include "ModuleStatus.h"
#include "uDefineCmd.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What a command's reply holds.
enum class ReplyKind : std::uint8_t {
    None,      // a setting or action: no reply
    Integer,   // one signed 32-bit integer, shown in decimal
    Item,      // one signed 32-bit integer, a position in a selector's items: shown as the item
    Text,      // 8-bit text up to its first zero byte, or the whole area
    Status,    // TModuleStatus
    Gravity,   // two signed 32-bit integers: g x 1,000,000 of the calibration and the use place
    CalPoints, // TCalPoints
};

struct ModuleCommand {
    std::uint32_t code;
    std::string_view name; // the header's name
    int replySize;         // bytes of the reply; 0 without one
    int dataSize;          // bytes of the data block it takes; 0 without one
    ReplyKind reply = ReplyKind::None;

    [[nodiscard]] constexpr bool isRead() const { return reply != ReplyKind::None; }
};

namespace ModuleCommandRows {

constexpr ModuleCommand sends(std::uint32_t code, std::string_view name, int dataSize = 0)
{
    return {code, name, 0, dataSize};
}

constexpr ModuleCommand reads(std::uint32_t code, std::string_view name, int replySize, ReplyKind reply)
{
    return {code, name, replySize, 0, reply};
}

} // namespace ModuleCommandRows

// A row names its code by the header's constant, written once: code and name cannot part.
#define MODULE_COMMAND(code) code, #code

// Settings and actions in the order of their codes, then the reads in the order of the
// page "其它".
inline constexpr auto kModuleCommands = [] {
    using namespace ModuleCommandRows;
    using enum ReplyKind;
    return std::array{
        sends(MODULE_COMMAND(CMD_SET_BAUD_RATE)),
        sends(MODULE_COMMAND(CMD_SET_WIND_LEVEL)),
        sends(MODULE_COMMAND(CMD_SET_COUNTRY)),
        sends(MODULE_COMMAND(CMD_SET_FULL_SCALE)),
        sends(MODULE_COMMAND(CMD_SET_FULL_SCALE_TYPE)),
        sends(MODULE_COMMAND(CMD_SET_PRECISION)),
        sends(MODULE_COMMAND(CMD_WEIGHT_STUDY_0)),
        sends(MODULE_COMMAND(CMD_WEIGHT_STUDY_1)),
        sends(MODULE_COMMAND(CMD_WEIGHT_STUDY_2)),
        sends(MODULE_COMMAND(CMD_TEMP_STUDY_0)),
        sends(MODULE_COMMAND(CMD_TEMP_STUDY_1)),
        sends(MODULE_COMMAND(CMD_TEMP_STUDY_2)),
        sends(MODULE_COMMAND(CMD_CLEAR_GRAVITY)),
        sends(MODULE_COMMAND(CMD_SET_GRAVITY), CMD_GRAVITY_BLOCK_SIZE),
        sends(MODULE_COMMAND(CMD_CLEAR_TEMP_COMP)),
        sends(MODULE_COMMAND(CMD_ENABLE_TEMP_COMP)),
        sends(MODULE_COMMAND(CMD_DISABLE_TEMP_COMP)),
        sends(MODULE_COMMAND(CMD_ENTER_TEMP_STUDY)),
        sends(MODULE_COMMAND(CMD_EXIT_TEMP_STUDY)),
        sends(MODULE_COMMAND(CMD_FALL_REPAIR)),
        sends(MODULE_COMMAND(CMD_CLEAR_ALL_PARAMS)),
        sends(MODULE_COMMAND(CMD_ENTER_UNPROTECT)),
        sends(MODULE_COMMAND(CMD_EXIT_UNPROTECT)),
        sends(MODULE_COMMAND(CMD_SET_WORK_MODE)),
        sends(MODULE_COMMAND(CMD_SET_AD_SN), CMD_SN_BLOCK_SIZE),
        sends(MODULE_COMMAND(CMD_SET_MODULE_SN), CMD_SN_BLOCK_SIZE),

        reads(MODULE_COMMAND(CMD_READ_STATUS), CMD_REPLY_SIZE_STATUS, Status),
        reads(MODULE_COMMAND(CMD_READ_VERSION), CMD_REPLY_SIZE_VERSION, Text),
        reads(MODULE_COMMAND(CMD_READ_CERT_VERSION), CMD_REPLY_SIZE_VERSION, Text),
        reads(MODULE_COMMAND(CMD_READ_COUNTRY), CMD_REPLY_SIZE_INTEGER, Item),
        reads(MODULE_COMMAND(CMD_READ_WIND_LEVEL), CMD_REPLY_SIZE_INTEGER, Integer),
        reads(MODULE_COMMAND(CMD_READ_SOFT_SWITCH), CMD_REPLY_SIZE_INTEGER, Integer),
        reads(MODULE_COMMAND(CMD_READ_SEAL), CMD_REPLY_SIZE_INTEGER, Integer),
        reads(MODULE_COMMAND(CMD_READ_WORK_MODE), CMD_REPLY_SIZE_INTEGER, Item),
        reads(MODULE_COMMAND(CMD_READ_FALL_REPAIR), CMD_REPLY_SIZE_INTEGER, Integer),
        reads(MODULE_COMMAND(CMD_READ_SEND_MODE), CMD_REPLY_SIZE_SEND_MODE, Text),
        reads(MODULE_COMMAND(CMD_READ_AD_SN), CMD_REPLY_SIZE_SN, Text),
        reads(MODULE_COMMAND(CMD_READ_MODULE_SN), CMD_REPLY_SIZE_SN, Text),
        reads(MODULE_COMMAND(CMD_READ_CAL_POINTS), CMD_REPLY_SIZE_CAL_POINTS, CalPoints),
        reads(MODULE_COMMAND(CMD_READ_GRAVITY), CMD_REPLY_SIZE_GRAVITY, Gravity),
    };
}();

#undef MODULE_COMMAND

// The position of `code`'s row in the table; the table's size for a code the tool does not
// send. A position, not a pointer: with UBSan's null check GCC does not fold a comparison
// of a pointer into the table, so a static_assert on one fails to compile.
[[nodiscard]] constexpr std::size_t moduleCommandIndex(std::uint32_t code)
{
    for (std::size_t i = 0; i < kModuleCommands.size(); ++i)
        if (kModuleCommands[i].code == code)
            return i;
    return kModuleCommands.size();
}

// The row of `code`; null for a code the tool does not send.
[[nodiscard]] constexpr const ModuleCommand* findModuleCommand(std::uint32_t code)
{
    const std::size_t index = moduleCommandIndex(code);
    return index < kModuleCommands.size() ? &kModuleCommands[index] : nullptr;
}

// The row of a code that must be in the table: a compile-time error otherwise.
template <std::uint32_t Code> [[nodiscard]] constexpr const ModuleCommand& moduleCommand()
{
    constexpr std::size_t index = moduleCommandIndex(Code);
    static_assert(index < kModuleCommands.size(), "the code is not in the module command table");
    return kModuleCommands[index];
}

// Reply size of a command: 0 for commands without a reply, -1 for unknown codes.
[[nodiscard]] constexpr int cmdReplySize(std::uint32_t code)
{
    const std::size_t index = moduleCommandIndex(code);
    return index < kModuleCommands.size() ? kModuleCommands[index].replySize : -1;
}

// The module's line rates, in the order of CMD_SET_BAUD_RATE's values 1..5. The window's
// rate lists offer them in this order; veyractl scan tries them.
inline constexpr std::array<int, 5> kModuleBaudRates{9600, 19200, 38400, 56700, 115200};

// The largest reply of any command.
inline constexpr std::size_t kLargestReplySize = [] {
    int largest = 0;
    for (const ModuleCommand& c : kModuleCommands)
        largest = std::max(largest, c.replySize);
    return std::size_t(largest);
}();

namespace ModuleCommandRows {

// The size each kind of reply must have; Text is any size.
constexpr bool sizeFitsKind(const ModuleCommand& c)
{
    switch (c.reply) {
    case ReplyKind::None:
        return c.replySize == 0;
    case ReplyKind::Integer:
    case ReplyKind::Item:
        return c.replySize == 4;
    case ReplyKind::Text:
        return c.replySize > 0;
    case ReplyKind::Status:
        return c.replySize == int(sizeof(TModuleStatus));
    case ReplyKind::Gravity:
        return c.replySize == 8;
    case ReplyKind::CalPoints:
        return c.replySize == int(sizeof(TCalPoints));
    }
    return false;
}

// A read takes no data block; no code twice.
constexpr bool rowsAreWhole()
{
    for (std::size_t i = 0; i < kModuleCommands.size(); ++i) {
        const ModuleCommand& c = kModuleCommands[i];
        if (!sizeFitsKind(c) || (c.isRead() && c.dataSize != 0))
            return false;
        for (std::size_t j = i + 1; j < kModuleCommands.size(); ++j)
            if (kModuleCommands[j].code == c.code)
                return false;
    }
    return true;
}
static_assert(rowsAreWhole(), "every row of the module command table is whole and unique");

} // namespace ModuleCommandRows
