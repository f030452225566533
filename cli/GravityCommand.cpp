// gravity set G_CAL G_USE: the window's conversion, range check and block,
// inside the unprotected state unless --no-unprotect.
#include "CliArguments.h"
#include "CliCommand.h"
#include "GravityValue.h"
#include "ModuleReads.h"
#include "ReadoutLines.h"
#include "SettingSends.h"

#include <QLocale>

namespace {

// A g text as the module's value, or why it is refused.
struct GravityArgument {
    // Holds a value only while `problem` is empty; every refusal returns 0 here, so callers test
    // `problem` first.
    std::uint32_t millionths = 0;
    QString problem;
};

// `what` names the argument in the refusal, so a bad G_CAL and a bad G_USE give different messages
// for the same text.
GravityArgument gravityArgument(const QString& what, const QString& text)
{
    // A point always reads; the user's own decimal separator as in the window.
    const GravityReading reading = readGravityText(text, QLocale::system());
    // NotANumber leaves the switch for the refusal below it, so the function still returns a
    // problem if no case matches.
    switch (reading.status) {
    case GravityReading::Status::Accepted:
        return {reading.millionths, QString()};
    case GravityReading::Status::OutOfRange:
        return {0, badArgument(what, QStringLiteral("g from 9.7 to 9.9"), text)};
    case GravityReading::Status::NotANumber:
        break;
    }
    return {0, badArgument(what, QStringLiteral("a decimal number (g, from 9.7 to 9.9)"), text)};
}

CliPlanned planGravitySet(const QStringList& args)
{
    // The count includes the word `set`, and it is tested first so that args[0] exists when it is
    // read. A bare `gravity` does not get here once addSettingTo has joined this to the read.
    if (args.size() != 3 || args[0] != u"set")
        return CliPlanned::refuse(QStringLiteral("gravity: expected no arguments, or set G_CAL G_USE"));
    const GravityArgument calibration = gravityArgument(QStringLiteral("gravity set G_CAL"), args[1]);
    if (!calibration.problem.isEmpty())
        return CliPlanned::refuse(calibration.problem);
    const GravityArgument use = gravityArgument(QStringLiteral("gravity set G_USE"), args[2]);
    if (!use.problem.isEmpty())
        return CliPlanned::refuse(use.problem);
    // Both numbers are copied into the action because it runs after this function has returned.
    // Refused text never gets this far, so nothing is sent for a half-valid pair.
    return CliPlanned::accept([calibration = calibration.millionths, use = use.millionths](CliRun& run) {
        // Both values go out in one sendGravity call inside the block. A failure returns before
        // the echo is filled, so the output never shows values that were not set.
        if (!unprotected(run, [&] { return sendGravity(run, calibration, use); }))
            return false;
        CliRecord set;
        set.add(Readout::keyText(ReadoutField::GravityCalibration), int(calibration));
        set.add(Readout::keyText(ReadoutField::GravityUse), int(use));
        run.echo.addGroup(Readout::keyText(moduleReadout<CMD_READ_GRAVITY>().key), set);
        return true;
    });
}

} // namespace

void addGravitySetting(std::vector<CliCommand>& commands)
{
    // Needs the `gravity` read to be in `commands` already; otherwise addSettingTo appends a
    // command that can only set, and a bare `gravity` is refused.
    addSettingTo(commands, QStringLiteral("gravity"), QStringLiteral("set G_CAL G_USE"),
                 QStringLiteral("set g of the calibration and the use place (9.7 to 9.9)"), &planGravitySet);
}
