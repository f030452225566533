// Settings: one module command each (full scale: two), the protected ones
// inside the unprotected state unless --no-unprotect.
#include "CliArguments.h"
#include "CliCommand.h"
#include "ModuleChange.h"
#include "ModuleReads.h"
#include "RecordedChanges.h"
#include "SerialNumberBlock.h"
#include "SettingItems.h"
#include "SettingSends.h"
#include "uDefineCmd.h"

namespace {

// "0 正常 (normal), 1 工厂 (factory), ..." (positions counted from `base`; ASCII names if any).
QString choices(const QStringList& items, int base, const QStringList& ascii = {})
{
    QStringList listed;
    // `ascii` may be shorter than `items` or empty: the bound check then leaves the bracket off
    // instead of reading past the end. With base 1 the first item is listed as 1, so callers must
    // pass the same base here and to itemValue().
    for (int i = 0; i < items.size(); ++i)
        listed << QStringLiteral("%1 %2").arg(i + base).arg(items[i]) +
                      (i < ascii.size() ? QStringLiteral(" (%1)").arg(ascii[i]) : QString());
    return listed.join(QStringLiteral(", "));
}

// A selector value: its number (counted from `base`), its item text, the item text
// without a bracketed note ("1kg" for "1kg(默认)"), or its ASCII name in any letter case.
std::optional<int> itemValue(const QString& text, const QStringList& items, int base,
                             const QStringList& ascii = {})
{
    // Texts are tried before the number, so an item that itself reads as a number wins over a
    // position: with items "2", "1", "0" and base 0, the text "2" gives 0. Of items that match
    // alike, the first is taken.
    for (int i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        if (text == item ||
            (item.contains(QLatin1Char('(')) && text == item.left(item.indexOf(QLatin1Char('(')))))
            return i + base;
        if (i < ascii.size() && text.compare(ascii[i], Qt::CaseInsensitive) == 0)
            return i + base;
    }
    // Three items counted from 1 allow 1 to 3. Callers index the list with the result less `base`
    // without checking again, so this range must not reach beyond the list.
    return integerIn(text, base, base + int(items.size()) - 1);
}

CliPlanned refuseCount(const QString& name, const QStringList& args, int count)
{
    return CliPlanned::refuse(name + QStringLiteral(": ") + argumentCountProblem(args, count, count));
}

// One command with a selector value, sent as it is (no unprotected state needed). The
// value is echoed as its read shows it; a list without ASCII names echoes the number alone.
std::function<CliPlanned(const QStringList&)> selectorSetting(const QString& name, std::uint32_t code,
                                                              const QStringList& items,
                                                              const QStringList& ascii = {})
{
    // The returned function outlives this call, so it holds copies of the name and the lists;
    // capturing these parameters by reference would leave them dangling.
    return [name, key = shownKey(code), code, items, ascii](const QStringList& args) {
        if (args.size() != 1)
            return refuseCount(name, args, 1);
        const auto value = itemValue(args[0], items, 0, ascii);
        if (!value)
            return CliPlanned::refuse(
                badArgument(name, QStringLiteral("one of ") + choices(items, 0, ascii), args[0]));
        const bool asItem = !ascii.isEmpty();
        // Planning only checks the argument; the send waits in the accepted plan until
        // runVeyractl() runs it, so a bad value is refused before the library is loaded. Positions
        // count from 0 here, so the value is also the index of its item.
        return CliPlanned::accept(
            [name, key, code, value = *value, item = items[*value], asItem](CliRun& run) {
                // The echo is filled only after the send succeeded, because resultJson() reports
                // whatever is in it as "set", in a failed run too.
                if (!sendSetting(run, QStringLiteral("set ") + name, code, value))
                    return false;
                if (asItem)
                    run.echo.addItem(key, value, item);
                else
                    run.echo.add(key, value);
                return true;
            });
    };
}

// Checks both arguments before accepting a plan, so a mistyped TYPE is refused before N is sent.
CliPlanned planFullScale(const QStringList& args)
{
    const QString name = QStringLiteral("full-scale");
    if (args.size() != 2)
        return refuseCount(name, args, 2);
    const auto count = integerIn(args[0], SettingItems::kFullValueLowest, SettingItems::kFullValueHighest);
    if (!count)
        return CliPlanned::refuse(badArgument(name,
                                              QStringLiteral("N from %1 to %2")
                                                  .arg(SettingItems::kFullValueLowest)
                                                  .arg(SettingItems::kFullValueHighest),
                                              args[0]));
    const auto type = itemValue(args[1], SettingItems::FullType, 1);
    if (!type)
        return CliPlanned::refuse(
            badArgument(name, QStringLiteral("TYPE one of ") + choices(SettingItems::FullType, 1), args[1]));
    return CliPlanned::accept([count = *count, type = *type](CliRun& run) {
        // Both commands go out under a single unprotected() call. If either fails nothing is
        // echoed, even when the count was already taken.
        if (!unprotected(run, [&] { return sendFullScale(run, count, type); }))
            return false;
        run.echo.add(shownKey(CMD_SET_FULL_SCALE), count);
        // Types count from 1 but the list from 0: type 1 is FullType[0]. The base 1 given to
        // itemValue() above keeps the index from falling below 0.
        run.echo.addItem(shownKey(CMD_SET_FULL_SCALE_TYPE), type, SettingItems::FullType[type - 1]);
        return true;
    });
}

// Works like selectorSetting() with positions from 0, but the setting is protected, so the send
// goes through unprotected(); the item text is echoed although no ASCII names are given.
CliPlanned planPrecision(const QStringList& args)
{
    const QString name = QStringLiteral("precision");
    if (args.size() != 1)
        return refuseCount(name, args, 1);
    const auto value = itemValue(args[0], SettingItems::Solution, 0);
    if (!value)
        return CliPlanned::refuse(
            badArgument(name, QStringLiteral("one of ") + choices(SettingItems::Solution, 0), args[0]));
    return CliPlanned::accept([value = *value](CliRun& run) {
        if (!unprotected(run, [&] {
                return sendSetting(run, QStringLiteral("set precision"), CMD_SET_PRECISION, value);
            }))
            return false;
        run.echo.addItem(shownKey(CMD_SET_PRECISION), value, SettingItems::Solution[value]);
        return true;
    });
}

std::function<CliPlanned(const QStringList&)> serialNumberSetting(const QString& name, std::uint32_t code)
{
    return [name, key = shownKey(code), code](const QStringList& args) {
        if (args.size() != 1)
            return refuseCount(name, args, 1);
        // The block is made while planning, so text that cannot become one is refused before
        // anything is sent.
        const std::optional<SerialNumberBlock> block = serialNumberBlock(args[0]);
        if (!block)
            return CliPlanned::refuse(badArgument(
                name, QStringLiteral("at most %1 characters of plain ASCII").arg(CMD_SN_BLOCK_SIZE),
                args[0]));
        return CliPlanned::accept([name, key, code, block = *block, text = args[0]](CliRun& run) {
            if (!unprotected(run, [&] {
                    // sendSetting() carries just a number, so the block goes to sendChange()
                    // directly. The text is passed beside it and is also what the echo shows, as
                    // typed.
                    return sendChange(run,
                                      serialNumberChange(QStringLiteral("set ") + name, code, block, text));
                }))
                return false;
            run.echo.add(key, text);
            return true;
        });
    };
}

} // namespace

void addSettingCommands(std::vector<CliCommand>& commands)
{
    // Help text and planner get the same list and base, so the numbers shown are the ones
    // accepted; change them together.
    addSettingTo(commands, QStringLiteral("work-mode"), QStringLiteral("N|NAME"),
                 QStringLiteral("set it: ") + choices(SettingItems::WorkMode, 0, SettingItems::WorkModeAscii),
                 selectorSetting(QStringLiteral("work-mode"), CMD_SET_WORK_MODE, SettingItems::WorkMode,
                                 SettingItems::WorkModeAscii));
    // The highest level shown is the list size less 1: five items would read "0 to 4".
    addSettingTo(commands, QStringLiteral("wind-level"), QStringLiteral("N"),
                 QStringLiteral("set it: 0 to %1").arg(SettingItems::WindLevel.size() - 1),
                 selectorSetting(QStringLiteral("wind-level"), CMD_SET_WIND_LEVEL, SettingItems::WindLevel));
    addSettingTo(commands, QStringLiteral("region"), QStringLiteral("N|NAME"),
                 QStringLiteral("set it: ") + choices(SettingItems::Country, 0, SettingItems::CountryAscii),
                 selectorSetting(QStringLiteral("region"), CMD_SET_COUNTRY, SettingItems::Country,
                                 SettingItems::CountryAscii));
    addSettingTo(commands, QStringLiteral("full-scale"), QStringLiteral("N TYPE"),
                 QStringLiteral("full scale N (%1 to %2) of TYPE: ")
                         .arg(SettingItems::kFullValueLowest)
                         .arg(SettingItems::kFullValueHighest) +
                     choices(SettingItems::FullType, 1),
                 &planFullScale);
    addSettingTo(commands, QStringLiteral("precision"), QStringLiteral("N|NAME"),
                 QStringLiteral("precision: ") + choices(SettingItems::Solution, 0), &planPrecision);
    // The two serial number commands differ just in name and command code; the check, the
    // unprotected send and the echo are shared.
    addSettingTo(commands, QStringLiteral("ad-sn"), QStringLiteral("TEXT"),
                 QStringLiteral("write it (up to %1 characters)").arg(CMD_SN_BLOCK_SIZE),
                 serialNumberSetting(QStringLiteral("ad-sn"), CMD_SET_AD_SN));
    addSettingTo(commands, QStringLiteral("module-sn"), QStringLiteral("TEXT"),
                 QStringLiteral("write it (up to %1 characters)").arg(CMD_SN_BLOCK_SIZE),
                 serialNumberSetting(QStringLiteral("module-sn"), CMD_SET_MODULE_SN));
}
