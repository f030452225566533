// The simulator's command line and its console commands.
#include "Console.h"
#include "Options.h"
#include "SimCheck.h"

#include <string>
#include <string_view>
#include <vector>

using kivsim::ConsoleAction;

namespace {

// Runs each row's arguments through parseOptions and compares the outcome with the row. A row that
// should parse must give options and an empty error; a row that should fail must give no options
// and a non-empty error. A new option needs a row here for its accepted form and one for each way
// its value can be refused.
void options()
{
    struct Row {
        const char* name;
        std::vector<std::string_view> args;
        bool ok;
        // Captureless lambdas convert to this plain pointer. Rows that must fail have nullptr,
        // since there are no options to look at.
        bool (*check)(const kivsim::SimOptions&);
    };
    const Row rows[] = {
        {"defaults",
         {},
         true,
         [](const kivsim::SimOptions& o) {
             // Negative stallAfter and unplugAfter mean that the fault is off. Zero can't serve
             // for that, because the "faults" row takes --stall-after 0 as a real setting.
             return o.port == "COM2" && o.baud == 115200 && o.paced && !o.seal && o.stallAfter < 0 &&
                    o.unplugAfter < 0 && !o.reportMax && o.reportHz == 0.0 && !o.strictRate;
         }},
        {"port and baud",
         {"--port", "COM17", "--baud", "9600"},
         true,
         [](const kivsim::SimOptions& o) { return o.port == "COM17" && o.baud == 9600; }},
        {"inline values",
         {"--port=COM3", "--load=2.5"},
         true,
         [](const kivsim::SimOptions& o) { return o.port == "COM3" && o.loadKg == 2.5; }},
        {"flags",
         {"--seal", "--no-pacing", "--report-counter", "--auto"},
         true,
         [](const kivsim::SimOptions& o) { return o.seal && !o.paced && o.reportCounter && o.autoUpload; }},
        {"strict rate",
         {"--strict-rate", "--baud", "38400"},
         true,
         [](const kivsim::SimOptions& o) { return o.strictRate && o.baud == 38400; }},
        {"value on the strict rate", {"--strict-rate=38400"}, false, nullptr},
        {"faults",
         {"--corrupt", "0.01", "--drop", "1", "--stall-after", "0", "--unplug-after", "12"},
         true,
         [](const kivsim::SimOptions& o) {
             // Probabilities include both ends of their range: "1" is accepted as 1.0 here, while
             // "1.5" is refused further down.
             return o.corrupt == 0.01 && o.drop == 1.0 && o.stallAfter == 0 && o.unplugAfter == 12;
         }},
        {"backlog", {"--backlog", "600"}, true, [](const kivsim::SimOptions& o) { return o.backlog == 600; }},
        {"backlog default", {}, true, [](const kivsim::SimOptions& o) { return o.backlog == 0; }},
        {"negative backlog", {"--backlog", "-1"}, false, nullptr},
        {"backlog too large", {"--backlog", "100001"}, false, nullptr},
        {"report max", {"--report-hz", "max"}, true, [](const kivsim::SimOptions& o) { return o.reportMax; }},
        {"report 25 Hz",
         {"--report-hz", "25"},
         true,
         [](const kivsim::SimOptions& o) { return !o.reportMax && o.reportHz == 25.0; }},
        {"negative load",
         {"--load", "-0.5"},
         true,
         [](const kivsim::SimOptions& o) { return o.loadKg == -0.5; }},
        {"port without COM", {"--port", "ttyS1"}, false, nullptr},
        {"port COM0", {"--port", "COM0"}, false, nullptr},
        {"port with leading zero", {"--port", "COM07"}, false, nullptr},
        {"port COM256", {"--port", "COM256"}, false, nullptr},
        {"probability above 1", {"--corrupt", "1.5"}, false, nullptr},
        {"probability not a number", {"--drop", "abc"}, false, nullptr},
        {"missing value", {"--baud"}, false, nullptr},
        {"baud with junk", {"--baud", "9600x"}, false, nullptr},
        {"negative stall", {"--stall-after", "-1"}, false, nullptr},
        {"report zero Hz", {"--report-hz", "0"}, false, nullptr},
        {"value on a flag", {"--seal=1"}, false, nullptr},
        {"unknown", {"--frobnicate"}, false, nullptr},
        {"infinite load", {"--load", "inf"}, false, nullptr},
    };
    for (const Row& r : rows) {
        const kivsim::ParseResult result = kivsim::parseOptions(r.args);
        CHECK_EQ(r.name, result.options.has_value(), r.ok);
        // An error text must be there exactly when the parse failed, so a refusal without a
        // message counts as a failure too.
        CHECK(r.name, r.ok == result.error.empty());
        // CHECK counts a failure and goes on, so the options are tested again before they are
        // dereferenced. A row that wrongly failed to parse is then reported without a crash.
        if (r.ok && result.options && r.check)
            CHECK(r.name, r.check(*result.options));
    }
}

// Works like options(), for single console lines. Surrounding blanks and a trailing carriage
// return are accepted, as in "  add -0.25\r", but text after a complete command is not, as in
// "status now".
void console()
{
    // The action and value of a row are compared only when ok is true; in the other rows they are
    // fillers.
    struct Row {
        const char* line;
        bool ok;
        ConsoleAction action;
        double value;
    };
    // An empty line and a "#" line parse successfully to Nothing, which keeps them apart from a
    // mistyped command, where no command comes back at all.
    const Row rows[] = {
        {"load 2.5", true, ConsoleAction::Load, 2.5},
        {"  add -0.25\r", true, ConsoleAction::Add, -0.25},
        {"shift 300", true, ConsoleAction::Shift, 300.0},
        {"seal 1", true, ConsoleAction::Seal, 1.0},
        {"status", true, ConsoleAction::Status, 0.0},
        {"unplug", true, ConsoleAction::Unplug, 0.0},
        {"", true, ConsoleAction::Nothing, 0.0},
        {"# note", true, ConsoleAction::Nothing, 0.0},
        {"load", false, ConsoleAction::Nothing, 0.0},
        {"load 2.5kg", false, ConsoleAction::Nothing, 0.0},
        {"status now", false, ConsoleAction::Nothing, 0.0},
        {"loads 2", false, ConsoleAction::Nothing, 0.0},
        {"load nan", false, ConsoleAction::Nothing, 0.0},
    };
    for (const Row& r : rows) {
        const auto command = kivsim::parseConsoleLine(r.line);
        CHECK_EQ(r.line, command.has_value(), r.ok);
        // Both conditions are needed: the row must expect a command and one must have come back,
        // or the dereferences below would read an empty optional.
        if (r.ok && command) {
            CHECK_EQ(r.line, command->action, r.action);
            CHECK_EQ(r.line, command->value, r.value);
        }
    }
}

} // namespace

int main()
{
    options();
    console();
    // The exit code is 1 as soon as one check in either function has failed, since both add to the
    // same counter.
    return simtest::finish("test_sim_cli");
}
