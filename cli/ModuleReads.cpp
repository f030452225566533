// Read-outs: every read of the module readouts is a command, decoded as the window
// decodes it and named by the items of the settings selectors.
#include "ModuleReads.h"

#include "CliArguments.h"
#include "ModuleReading.h"
#include "ReadoutLines.h"
#include "SettingSends.h"

namespace {

// A read's values into the record: a position as number and item, several values as a group.
void addField(CliRecord& record, const Readout::Field& field)
{
    // The order matters: only a field that is not text has its `number` dereferenced, so such a
    // field must hold one whether or not it has an item name.
    if (field.isText())
        record.add(field.key, field.text);
    else if (field.item)
        record.addItem(field.key, int(*field.number), *field.item);
    else // unsigned 32-bit values too: a JSON number holds them exactly
        record.add(field.key, QJsonValue(*field.number), QString::number(*field.number));
}

// Reads one readout and adds it to `into`, which may be the run's own record or one supplied by
// the caller of readModuleInto.
bool runRead(CliRun& run, const ModuleReadout& readout, CliRecord& into)
{
    const ModuleReading reading = readModule(readout);
    // `succeeded` gets the read's name with the result code. On failure `into` is left as it was.
    if (!run.succeeded(QStringLiteral("read ") + Readout::keyText(readout.readName), reading.result))
        return false;
    const std::vector<Readout::Field>& fields = reading.fields;
    // A single value goes in directly under its own field key. With any other count, the fields
    // are grouped under the readout's key instead.
    if (fields.size() == 1) {
        addField(into, fields.front());
        return true;
    }
    CliRecord group;
    for (const Readout::Field& field : fields)
        addField(group, field);
    into.addGroup(Readout::keyText(readout.key), group);
    return true;
}

// "all of the reads above at once", and those it leaves out when it leaves out any.
QString infoSummary()
{
    // Built from the same inInfo flag that readEverything tests, so the help text and what `info`
    // runs cannot drift apart.
    QStringList left;
    for (const ModuleRead& read : moduleReads())
        if (!read.inInfo)
            left << read.name;
    const QString summary = QStringLiteral("all of the reads above at once");
    return left.isEmpty() ? summary : summary + QStringLiteral(" but ") + left.join(QStringLiteral(", "));
}

CliPlanned planRead(const ModuleRead& read, const QStringList& args)
{
    // Surplus arguments are refused while planning, before the read is run.
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(read.name + QStringLiteral(": ") + problem);
    return CliPlanned::accept(read.read);
}

} // namespace

const std::vector<ModuleRead>& moduleReads()
{
    // Built once, on the first call, and not changed afterwards. addReadCommands keeps references
    // to the elements, so the vector must stay alive and must not be resized.
    static const std::vector<ModuleRead> reads = [] {
        std::vector<ModuleRead> all;
        // `readout` is a reference to the table's element, so the lambda's capture refers to that
        // element and not to a loop variable that ends with the pass.
        for (const ModuleReadout& readout : kModuleReadouts)
            all.push_back({Readout::keyText(readout.readName), Readout::keyText(readout.key),
                           Readout::keyText(readout.summary), readout.joins.info,
                           [&readout](CliRun& run) { return runRead(run, readout, run.record); }});
        return all;
    }();
    return reads;
}

bool readModuleInto(CliRun& run, std::uint32_t code, CliRecord& into)
{
    // An unknown code gives a null pointer and so false, without any message through `run`.
    const ModuleReadout* readout = findModuleReadout(code);
    return readout && runRead(run, *readout, into);
}

bool readEverything(CliRun& run)
{
    // Reads outside `info` are skipped by the first test. After a failure, the values of the
    // earlier reads are still in the run's record.
    for (const ModuleRead& read : moduleReads())
        if (read.inInfo && !read.read(run))
            return false;
    return true;
}

void addReadCommands(std::vector<CliCommand>& commands)
{
    // Capturing `read` by reference is sound because moduleReads() returns a static vector, which
    // outlives this loop.
    for (const ModuleRead& read : moduleReads())
        commands.push_back(
            {read.name, QString(), read.summary,
             [&read](const QStringList& args, const CliOptions&) { return planRead(read, args); }});
    commands.push_back(
        {QStringLiteral("info"), QString(), infoSummary(), [](const QStringList& args, const CliOptions&) {
             // `info` has its own check because it is not an entry of moduleReads() and so does
             // not pass through planRead.
             if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
                 return CliPlanned::refuse(QStringLiteral("info: ") + problem);
             return CliPlanned::accept(&readEverything);
         }});
}

void addSettingTo(std::vector<CliCommand>& commands, const QString& name, const QString& synopsis,
                  const QString& summary, const std::function<CliPlanned(const QStringList&)>& set)
{
    // Only the first command of that name is changed. The reads must be added before the settings
    // for a match to be found.
    for (CliCommand& command : commands) {
        if (command.name != name)
            continue;
        // A copy taken before `command.plan` is replaced below. The new plan calls this one; going
        // through the command instead would make it call itself without end.
        const auto read = command.plan;
        command.synopsis = QLatin1Char('[') + synopsis + QLatin1Char(']');
        // The old summary is read before it is overwritten. All three texts are put in by one arg
        // call, so a percent sign in one of them is not taken as a marker for the next.
        command.summary = QStringLiteral("read the %1; with %2: %3").arg(command.summary, synopsis, summary);
        command.options.push_back(noUnprotectOption());
        // The flag belongs to the whole command, so it is set even for a run without arguments,
        // which only reads.
        command.changesModule = true;
        // For `gravity` with no arguments the old read plan runs; `gravity set 9.8 9.8` passes all
        // three words to `set`, which checks them itself.
        command.plan = [read, set](const QStringList& args, const CliOptions& options) {
            return args.isEmpty() ? read(args, options) : set(args);
        };
        // Without this return the code would go on to append a second command with the same name.
        return;
    }
    // No read of that name exists, so the command is the setting alone and `set` also receives an
    // empty argument list.
    commands.push_back({name,
                        synopsis,
                        summary,
                        [set](const QStringList& args, const CliOptions&) { return set(args); },
                        {noUnprotectOption()},
                        CliNeeds::Module,
                        true});
}
