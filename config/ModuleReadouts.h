// Every read of the module command table as the front ends name and show it: the selector
// whose items name its positions and what the window's log puts before its value;
// veyractl's command, the key of its value (in `info`, a backup and veyractl's record) and
// its help line; and whether `veyractl info` and a backup take it. A read whose value moves
// on its own (a converter count) is left out of backups and `info`, so that two backups of
// one module agree. Its wire facts are the command table's (device/ModuleCommandTable.h),
// which the device library and kivsim use alone. No Qt.
#pragma once

#include "ModuleCommandTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The selector whose items a position in a reply names.
enum class ItemList : std::uint8_t { None, Country, WindLevel, WorkMode, FullType, Solution };

// What the window's log puts between a read's caption and its value.
enum class CaptionSeparator : std::uint8_t {
    Plain, // ": "
    Seal,  // ":(0-解锁、1-保护) "
    Wide,  // ":  "
};

// Which of the reads of everything take a read besides its own command.
struct ReadJoins {
    bool info;   // `veyractl info`
    bool backup; // a backup, and so a restore's view of the module
};
inline constexpr ReadJoins kInfoAndBackups{true, true};
inline constexpr ReadJoins kOwnCommandOnly{false, false};

struct ModuleReadout {
    std::uint32_t code;
    // The object name of the window's button that runs it. A read without a designed handler
    // is run by its button through this row alone.
    std::string_view button;
    std::string_view readName; // veyractl's command
    std::string_view key;      // its value's key; a group of the values of a read of several
    std::string_view summary;  // veyractl's help line
    // The list a position names: for an Item, and for an Integer that is also a position
    // (the window shows its number, veyractl the number and the item).
    ItemList items = ItemList::None;
    CaptionSeparator separator = CaptionSeparator::Plain;
    ReadJoins joins = kInfoAndBackups;

    [[nodiscard]] constexpr const ModuleCommand& command() const
    {
        return kModuleCommands[moduleCommandIndex(code)];
    }
    [[nodiscard]] constexpr ReplyKind reply() const { return command().reply; }
    [[nodiscard]] constexpr int replySize() const { return command().replySize; }
};

namespace ModuleReadoutRows {

constexpr ModuleReadout readout(std::uint32_t code, std::string_view button, std::string_view readName,
                                std::string_view key, std::string_view summary,
                                ItemList items = ItemList::None,
                                CaptionSeparator separator = CaptionSeparator::Plain,
                                ReadJoins joins = kInfoAndBackups)
{
    return {code, button, readName, key, summary, items, separator, joins};
}

} // namespace ModuleReadoutRows

// In the order of the page "其它", which is also the order of veyractl's help, `info` and
// a backup.
inline constexpr auto kModuleReadouts = [] {
    using namespace ModuleReadoutRows;
    return std::array{
        readout(CMD_READ_STATUS, "btnGetProtectF", "status", "status",
                "status record: seal, soft protection, full scale, precision, temperature compensation"),
        readout(CMD_READ_VERSION, "btnSigningMsg", "version", "version", "firmware version"),
        readout(CMD_READ_CERT_VERSION, "btnKivVER", "cert-version", "certVersion", "certification version"),
        readout(CMD_READ_COUNTRY, "btnReadCountry", "region", "region", "region", ItemList::Country),
        readout(CMD_READ_WIND_LEVEL, "btnWindLevel", "wind-level", "windLevel", "wind-resistance level",
                ItemList::WindLevel),
        readout(CMD_READ_SOFT_SWITCH, "btnSoftON", "soft-switch", "softSwitch", "soft switch"),
        readout(CMD_READ_SEAL, "btnSing", "seal", "seal", "seal (0 unlocked, 1 protected)", ItemList::None,
                CaptionSeparator::Seal),
        readout(CMD_READ_WORK_MODE, "btnReadFactoryMode", "work-mode", "workMode", "work mode",
                ItemList::WorkMode, CaptionSeparator::Wide),
        readout(CMD_READ_FALL_REPAIR, "btnReadFallRehab", "fall-repair", "fallRepair", "drop-repair value",
                ItemList::None, CaptionSeparator::Wide),
        readout(CMD_READ_SEND_MODE, "btnReadSendMode", "send-mode", "sendMode", "send mode"),
        readout(CMD_READ_AD_SN, "Button1", "ad-sn", "adSn", "AD serial number"),
        readout(CMD_READ_MODULE_SN, "Button2", "module-sn", "moduleSn", "module serial number"),
        readout(CMD_READ_CAL_POINTS, "Button3", "cal-points", "calPoints",
                "calibration values at zero, half and full load"),
        readout(CMD_READ_GRAVITY, "btnReadGravity", "gravity", "gravity",
                "stored g x 1,000,000 of the calibration and the use place"),
    };
}();

// The keys of the values of the reads that give several, under their read's key
// ("status.fullType", "gravity.use"), and of a position's two parts.
namespace ReadoutField {
// CMD_READ_STATUS, in the order of TModuleStatus.
inline constexpr std::string_view Seal = "seal";
inline constexpr std::string_view SoftProtect = "softProtect";
inline constexpr std::string_view FullValue = "fullValue";
inline constexpr std::string_view FullType = "fullType";
inline constexpr std::string_view Precision = "precision";
inline constexpr std::string_view TempComp = "tempComp";
// CMD_READ_GRAVITY
inline constexpr std::string_view GravityCalibration = "calibration";
inline constexpr std::string_view GravityUse = "use";
// CMD_READ_CAL_POINTS
inline constexpr std::string_view CalZero = "zero";
inline constexpr std::string_view CalHalf = "half";
inline constexpr std::string_view CalFull = "full";
// A position: {"value": n, "text": item}.
inline constexpr std::string_view PositionValue = "value";
inline constexpr std::string_view PositionText = "text";
} // namespace ReadoutField

[[nodiscard]] constexpr std::size_t moduleReadoutIndex(std::uint32_t code)
{
    for (std::size_t i = 0; i < kModuleReadouts.size(); ++i)
        if (kModuleReadouts[i].code == code)
            return i;
    return kModuleReadouts.size();
}

// The read of `code`; null for a code that is no read.
[[nodiscard]] constexpr const ModuleReadout* findModuleReadout(std::uint32_t code)
{
    const std::size_t index = moduleReadoutIndex(code);
    return index < kModuleReadouts.size() ? &kModuleReadouts[index] : nullptr;
}

// The read of a code that must be one: a compile-time error otherwise.
template <std::uint32_t Code> [[nodiscard]] constexpr const ModuleReadout& moduleReadout()
{
    constexpr std::size_t index = moduleReadoutIndex(Code);
    static_assert(index < kModuleReadouts.size(), "the code is no read of the module readouts");
    return kModuleReadouts[index];
}

namespace ModuleReadoutRows {

// Each read of the command table has one row here, and each row is such a read; an Item
// names its list; no command name or key twice.
constexpr bool rowsAreWhole()
{
    std::size_t reads = 0;
    for (const ModuleCommand& c : kModuleCommands)
        reads += c.isRead() ? 1 : 0;
    if (reads != kModuleReadouts.size())
        return false;
    for (std::size_t i = 0; i < kModuleReadouts.size(); ++i) {
        const ModuleReadout& r = kModuleReadouts[i];
        const std::size_t command = moduleCommandIndex(r.code);
        if (command == kModuleCommands.size() || !kModuleCommands[command].isRead() || r.readName.empty() ||
            r.key.empty() || r.button.empty() ||
            (kModuleCommands[command].reply == ReplyKind::Item && r.items == ItemList::None))
            return false;
        for (std::size_t j = i + 1; j < kModuleReadouts.size(); ++j)
            if (kModuleReadouts[j].code == r.code || kModuleReadouts[j].readName == r.readName ||
                kModuleReadouts[j].key == r.key || kModuleReadouts[j].button == r.button)
                return false;
    }
    return true;
}
static_assert(rowsAreWhole(), "every read of the module command table has one whole row of readouts");

} // namespace ModuleReadoutRows
