// The weighing operations: one dedicated library function each.
#include "CliArguments.h"
#include "CliCommand.h"
#include "ModuleRanges.h"
#include "ModuleReading.h"
#include "RecordedChanges.h"
#include "UnitNames.h"
#include "VeyraLibrary.h"

#include <QJsonObject>

#include <limits>

namespace {

// Each operation changes the module's state; none of it can be read back, so a recorded
// line has no `from`.
CliPlanned plain(const QString& name, int (*call)())
{
    // Nothing is sent here: the action holds a copy of the name and the function pointer, and the
    // call is made when the action runs.
    return CliPlanned::accept([name, call](CliRun& run) {
        return sendChange(run, ModuleChange{name, QJsonValue::Null, QJsonValue::Null, call});
    });
}

// The value taken is recorded as shown, and echoed under `key` in JSON.
CliPlanned withValue(const QString& name, int (*call)(int), int value, const QString& key,
                     const QJsonValue& shown)
{
    // Everything is captured by value, since the arguments are references that may be gone when
    // the action runs.
    return CliPlanned::accept([name, call, value, key, shown](CliRun& run) {
        // `value` is what the library receives and `shown` is what is recorded; for a unit the two
        // differ. The inner lambda binds the number so that the change carries a call without
        // arguments.
        if (!sendChange(run,
                        ModuleChange{name, QJsonValue::Null, shown, [call, value] { return call(value); }}))
            return false;
        // Reached only after the change went through, so a failed operation echoes no value.
        run.echo.add(key, shown, QString());
        return true;
    });
}

CliPlanned withValue(const QString& name, int (*call)(int), int value, const QString& key)
{
    // The fifth argument selects the overload above, with the number converted to a JSON value;
    // this is not a call to itself.
    return withValue(name, call, value, key, value);
}

CliCommand plainCommand(const QString& name, const QString& summary, int (*call)())
{
    // For operations without a value. The name is captured because it serves both the refusal text
    // and the recorded change.
    return {name,
            QString(),
            summary,
            [name, call](const QStringList& args, const CliOptions&) {
                if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
                    return CliPlanned::refuse(name + QStringLiteral(": ") + problem);
                return plain(name, call);
            },
            {},
            CliNeeds::Module,
            true};
}

// The library's functions are reached through veyraSdk() at the moment of the call.
int zero()
{
    return veyraSdk().Tamo_Zero();
}
int tare()
{
    return veyraSdk().Tamo_Tare();
}
int exitTare()
{
    return veyraSdk().Tamo_ExitTare();
}
int powerOnZero()
{
    return veyraSdk().Tamo_PowOnZero();
}
// The functions that take a number share the signature int(int), so that withValue can take any of
// them as a plain pointer.
int preTare(int value)
{
    return veyraSdk().Tamo_PreTare(value);
}
int sendFre(int value)
{
    return veyraSdk().Tamo_SendFre(value);
}
int setUnit(int unit)
{
    return veyraSdk().Tamo_SetUnit(unit);
}

CliPlanned planPreTare(const QStringList& args, const CliOptions&)
{
    const QString name = QStringLiteral("pretare");
    if (const QString problem = argumentCountProblem(args, 1, 1); !problem.isEmpty())
        return CliPlanned::refuse(name + QStringLiteral(": ") + problem);
    // The bounds are those of int itself, so zero and negative numbers are not refused here.
    const auto value = integerIn(args[0], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!value)
        return CliPlanned::refuse(badArgument(name, QStringLiteral("a whole number"), args[0]));
    // The number is passed on unscaled: `pretare 250` calls preTare(250) and echoes 250 under
    // preTareGrams.
    return withValue(name, &preTare, *value, QStringLiteral("preTareGrams"));
}

CliPlanned planRate(const QStringList& args, const CliOptions&)
{
    const QString name = QStringLiteral("rate");
    if (const QString problem = argumentCountProblem(args, 1, 1); !problem.isEmpty())
        return CliPlanned::refuse(name + QStringLiteral(": ") + problem);
    // The same two constants give the check, the refusal text and the command's summary, so a
    // changed range shows in all three.
    const auto value = integerIn(args[0], kReportRateLowest, kReportRateHighest);
    if (!value)
        return CliPlanned::refuse(badArgument(
            name, QStringLiteral("a number from %1 to %2").arg(kReportRateLowest).arg(kReportRateHighest),
            args[0]));
    return withValue(name, &sendFre, *value, QStringLiteral("rate"));
}

// "0 千克 (kg), 1 港斤 (jin), ..." from the unit table.
QString unitChoices()
{
    QStringList choices;
    // The printed number is the table position, which is also what unitOf accepts. UnitAsciiNames
    // is read at the same index, so it must have an entry for every entry of UnitNames.
    for (std::size_t i = 0; i < UnitNames.size(); ++i)
        choices << QStringLiteral("%1 %2 (%3)").arg(i).arg(UnitNames[i], UnitAsciiNames[i]);
    return choices.join(QStringLiteral(", "));
}

// A unit by its name in the unit table, its ASCII name (any letter case) or its number.
std::optional<int> unitOf(const QString& text)
{
    // Names are tried before numbers, so text that matches a unit's name is never read as a
    // position.
    if (const auto number = unitNumberOf(text))
        return number;
    // The index found here is returned as the unit's number, so both tables must list the units in
    // the same order. `KG` and `kg` give the same position.
    for (std::size_t i = 0; i < UnitAsciiNames.size(); ++i)
        if (text.compare(UnitAsciiNames[i], Qt::CaseInsensitive) == 0)
            return int(i);
    // Positions start at 0, so the highest one allowed is the table's size less one; a number
    // equal to the size is refused.
    return integerIn(text, 0, int(UnitNames.size()) - 1);
}

CliPlanned planUnit(const QStringList& args, const CliOptions&)
{
    const QString name = QStringLiteral("unit");
    if (const QString problem = argumentCountProblem(args, 1, 1); !problem.isEmpty())
        return CliPlanned::refuse(name + QStringLiteral(": ") + problem);
    const auto unit = unitOf(args[0]);
    if (!unit)
        return CliPlanned::refuse(badArgument(name, QStringLiteral("one of ") + unitChoices(), args[0]));
    // The unit is used as an index without a further check, so each way unitOf finds a number must
    // yield a position inside UnitNames.
    const QJsonObject shown = positionJson(*unit, UnitNames[std::size_t(*unit)]);
    // Passes `shown` explicitly, so the record and the echo carry the unit's name beside its
    // number while the library gets the number alone.
    return withValue(name, &setUnit, *unit, QStringLiteral("unit"), shown);
}

} // namespace

void addOperationCommands(std::vector<CliCommand>& commands)
{
    // Only the wrapper's address is taken here, so registering the commands does not call the
    // library.
    commands.push_back(plainCommand(QStringLiteral("zero"), QStringLiteral("zero the scale"), &zero));
    commands.push_back(
        plainCommand(QStringLiteral("tare"), QStringLiteral("tare the load on the scale"), &tare));
    commands.push_back(plainCommand(QStringLiteral("exit-tare"), QStringLiteral("leave tare"), &exitTare));
    // Written out because plainCommand refuses every argument. The empty option list means that,
    // unlike the commands made by addSettingTo, this one offers no noUnprotectOption.
    commands.push_back({QStringLiteral("pretare"),
                        QStringLiteral("N"),
                        QStringLiteral("preset tare N, in grams whatever the report unit (as the module "
                                       "measures it; 250 is 0.250 kg)"),
                        &planPreTare,
                        {},
                        CliNeeds::Module,
                        true});
    // The chained arg calls fill the lowest-numbered marker first, so the lowest rate must be
    // given before the highest.
    commands.push_back({QStringLiteral("rate"),
                        QStringLiteral("N"),
                        QStringLiteral("report rate N, %1 to %2 (0: no reports)")
                            .arg(kReportRateLowest)
                            .arg(kReportRateHighest),
                        &planRate,
                        {},
                        CliNeeds::Module,
                        true});
    // unitChoices() runs once here for the help and again in planUnit for a refusal, so both list
    // the same units.
    commands.push_back({QStringLiteral("unit"),
                        QStringLiteral("NAME|N"),
                        QStringLiteral("report unit: ") + unitChoices(),
                        &planUnit,
                        {},
                        CliNeeds::Module,
                        true});
    // Takes no value, so it goes through plainCommand like zero and tare, and an argument is
    // refused before anything is sent.
    commands.push_back(plainCommand(QStringLiteral("power-on-zero"),
                                    QStringLiteral("return to the power-on zero"), &powerOnZero));
}
