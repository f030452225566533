// Every module command the tool sends, once: its code, name, reply and data sizes, and
// for a read what its reply holds and how the front ends name and show it. The device
// library takes its reply sizes from here, veyractl its reads, the window and kivsim
// their lookups. No Qt: the library and the simulator use it too.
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

// The selector whose items a position in a reply names.
enum class ItemList : std::uint8_t { None, Country, WindLevel, WorkMode, FullType, Solution };

// What the window's log puts between a read's caption and its value.
enum class CaptionSeparator : std::uint8_t {
    Plain, // ": "
    Seal,  // ":(0-解锁、1-保护) "
    Wide,  // ":  "
};

struct ModuleCommand {
    std::uint32_t code;
    std::string_view name; // the header's name
    int replySize;         // bytes of the reply; 0 without one
    int dataSize;          // bytes of the data block it takes; 0 without one
    ReplyKind reply = ReplyKind::None;
    // The list a position names: for an Item, and for an Integer that is also a position
    // (the window shows its number, veyractl the number and the item).
    ItemList items = ItemList::None;
    CaptionSeparator separator = CaptionSeparator::Plain;
    // veyractl's read: command name, key in the record, help line. Every read has one.
    std::string_view readName = {};
    std::string_view key = {};
    std::string_view summary = {};

    [[nodiscard]] constexpr bool isRead() const { return reply != ReplyKind::None; }
};

namespace ModuleCommandRows {

constexpr ModuleCommand sends(std::uint32_t code, std::string_view name, int dataSize = 0)
{
    return {code, name, 0, dataSize};
}

constexpr ModuleCommand reads(std::uint32_t code, std::string_view name, int replySize, ReplyKind reply,
                              std::string_view readName, std::string_view key, std::string_view summary,
                              ItemList items = ItemList::None,
                              CaptionSeparator separator = CaptionSeparator::Plain)
{
    return {code, name, replySize, 0, reply, items, separator, readName, key, summary};
}

} // namespace ModuleCommandRows

// Settings and actions in the order of their codes, then the reads in the order of the
// page "其它", which is also the order in which `veyractl info` runs them.
inline constexpr auto kModuleCommands = [] {
    using namespace ModuleCommandRows;
    using enum ReplyKind;
    return std::array{
        sends(CMD_SET_BAUD_RATE, "CMD_SET_BAUD_RATE"),
        sends(CMD_SET_WIND_LEVEL, "CMD_SET_WIND_LEVEL"),
        sends(CMD_SET_COUNTRY, "CMD_SET_COUNTRY"),
        sends(CMD_SET_FULL_SCALE, "CMD_SET_FULL_SCALE"),
        sends(CMD_SET_FULL_SCALE_TYPE, "CMD_SET_FULL_SCALE_TYPE"),
        sends(CMD_SET_PRECISION, "CMD_SET_PRECISION"),
        sends(CMD_WEIGHT_STUDY_0, "CMD_WEIGHT_STUDY_0"),
        sends(CMD_WEIGHT_STUDY_1, "CMD_WEIGHT_STUDY_1"),
        sends(CMD_WEIGHT_STUDY_2, "CMD_WEIGHT_STUDY_2"),
        sends(CMD_TEMP_STUDY_0, "CMD_TEMP_STUDY_0"),
        sends(CMD_TEMP_STUDY_1, "CMD_TEMP_STUDY_1"),
        sends(CMD_TEMP_STUDY_2, "CMD_TEMP_STUDY_2"),
        sends(CMD_CLEAR_GRAVITY, "CMD_CLEAR_GRAVITY"),
        sends(CMD_SET_GRAVITY, "CMD_SET_GRAVITY", CMD_GRAVITY_BLOCK_SIZE),
        sends(CMD_CLEAR_TEMP_COMP, "CMD_CLEAR_TEMP_COMP"),
        sends(CMD_ENABLE_TEMP_COMP, "CMD_ENABLE_TEMP_COMP"),
        sends(CMD_DISABLE_TEMP_COMP, "CMD_DISABLE_TEMP_COMP"),
        sends(CMD_ENTER_TEMP_STUDY, "CMD_ENTER_TEMP_STUDY"),
        sends(CMD_EXIT_TEMP_STUDY, "CMD_EXIT_TEMP_STUDY"),
        sends(CMD_FALL_REPAIR, "CMD_FALL_REPAIR"),
        sends(CMD_CLEAR_ALL_PARAMS, "CMD_CLEAR_ALL_PARAMS"),
        sends(CMD_ENTER_UNPROTECT, "CMD_ENTER_UNPROTECT"),
        sends(CMD_EXIT_UNPROTECT, "CMD_EXIT_UNPROTECT"),
        sends(CMD_SET_WORK_MODE, "CMD_SET_WORK_MODE"),
        sends(CMD_SET_AD_SN, "CMD_SET_AD_SN", CMD_SN_BLOCK_SIZE),
        sends(CMD_SET_MODULE_SN, "CMD_SET_MODULE_SN", CMD_SN_BLOCK_SIZE),

        reads(CMD_READ_STATUS, "CMD_READ_STATUS", CMD_REPLY_SIZE_STATUS, Status, "status", "status",
              "status record: seal, soft protection, full scale, precision, temperature compensation"),
        reads(CMD_READ_VERSION, "CMD_READ_VERSION", CMD_REPLY_SIZE_VERSION, Text, "version", "version",
              "firmware version"),
        reads(CMD_READ_CERT_VERSION, "CMD_READ_CERT_VERSION", CMD_REPLY_SIZE_VERSION, Text, "cert-version",
              "certVersion", "certification version"),
        reads(CMD_READ_COUNTRY, "CMD_READ_COUNTRY", CMD_REPLY_SIZE_INTEGER, Item, "region", "region",
              "region", ItemList::Country),
        reads(CMD_READ_WIND_LEVEL, "CMD_READ_WIND_LEVEL", CMD_REPLY_SIZE_INTEGER, Integer, "wind-level",
              "windLevel", "wind-resistance level", ItemList::WindLevel),
        reads(CMD_READ_SOFT_SWITCH, "CMD_READ_SOFT_SWITCH", CMD_REPLY_SIZE_INTEGER, Integer, "soft-switch",
              "softSwitch", "soft switch"),
        reads(CMD_READ_SEAL, "CMD_READ_SEAL", CMD_REPLY_SIZE_INTEGER, Integer, "seal", "seal",
              "seal (0 unlocked, 1 protected)", ItemList::None, CaptionSeparator::Seal),
        reads(CMD_READ_WORK_MODE, "CMD_READ_WORK_MODE", CMD_REPLY_SIZE_INTEGER, Item, "work-mode", "workMode",
              "work mode", ItemList::WorkMode, CaptionSeparator::Wide),
        reads(CMD_READ_FALL_REPAIR, "CMD_READ_FALL_REPAIR", CMD_REPLY_SIZE_INTEGER, Integer, "fall-repair",
              "fallRepair", "drop-repair value", ItemList::None, CaptionSeparator::Wide),
        reads(CMD_READ_SEND_MODE, "CMD_READ_SEND_MODE", CMD_REPLY_SIZE_SEND_MODE, Text, "send-mode",
              "sendMode", "send mode"),
        reads(CMD_READ_AD_SN, "CMD_READ_AD_SN", CMD_REPLY_SIZE_SN, Text, "ad-sn", "adSn", "AD serial number"),
        reads(CMD_READ_MODULE_SN, "CMD_READ_MODULE_SN", CMD_REPLY_SIZE_SN, Text, "module-sn", "moduleSn",
              "module serial number"),
        reads(CMD_READ_CAL_POINTS, "CMD_READ_CAL_POINTS", CMD_REPLY_SIZE_CAL_POINTS, CalPoints, "cal-points",
              "calPoints", "calibration values at zero, half and full load"),
        reads(CMD_READ_GRAVITY, "CMD_READ_GRAVITY", CMD_REPLY_SIZE_GRAVITY, Gravity, "gravity", "gravity",
              "stored g x 1,000,000 of the calibration and the use place"),
    };
}();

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

// A read has its veyractl names and an Item its list; no code or read name twice.
constexpr bool rowsAreWhole()
{
    for (std::size_t i = 0; i < kModuleCommands.size(); ++i) {
        const ModuleCommand& c = kModuleCommands[i];
        if (!sizeFitsKind(c) || c.isRead() == c.readName.empty() || c.isRead() == c.key.empty() ||
            (c.reply == ReplyKind::Item && c.items == ItemList::None) || (c.isRead() && c.dataSize != 0))
            return false;
        for (std::size_t j = i + 1; j < kModuleCommands.size(); ++j)
            if (kModuleCommands[j].code == c.code ||
                (c.isRead() && kModuleCommands[j].readName == c.readName))
                return false;
    }
    return true;
}
static_assert(rowsAreWhole(), "every row of the module command table is whole and unique");

} // namespace ModuleCommandRows
