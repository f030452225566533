/*
 * Turns the command line into a SimOptions value or an error text. parseOptions() walks the
 * arguments once and looks each name up in two tables, one of plain flags and one of setters that
 * parse and range-check a value. The first bad argument ends parsing and no options are returned;
 * when an option is repeated, the last one wins.
 */
#include "Options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace kivsim {

namespace {

// The whole text must be a number: "12x" fails because parsing stops before the end, and
// from_chars takes neither leading blanks nor a plus sign. A value too large for T fails through
// ec. Note that out may already be written when false comes back, as "12x" leaves 12 in it.
template <typename T> bool parseNumber(std::string_view text, T& out)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars reads "inf" and "nan" as valid floating-point values, so they are refused
        // here.
        if (!std::isfinite(out))
            return false;
    }
    return ec == std::errc() && ptr == end;
}

bool parseProbability(std::string_view text, double& out)
{
    return parseNumber(text, out) && out >= 0.0 && out <= 1.0;
}

using Setter = std::function<bool(SimOptions&, std::string_view)>;

// Options that take a value: name -> setter returning false for a bad value.
const std::map<std::string_view, Setter>& valueOptions()
{
    // Built once on the first call. The string_view keys are safe to keep because they point at
    // string literals.
    static const std::map<std::string_view, Setter> options{
        {"--port",
         [](SimOptions& o, std::string_view v) {
             // The name is stored before it is checked; parseOptions() throws the whole options
             // object away when a setter returns false.
             o.port = std::string(v);
             return isPortName(v);
         }},
        {"--baud", [](SimOptions& o, std::string_view v) { return parseNumber(v, o.baud) && o.baud >= 50; }},
        {"--corrupt", [](SimOptions& o, std::string_view v) { return parseProbability(v, o.corrupt); }},
        {"--drop", [](SimOptions& o, std::string_view v) { return parseProbability(v, o.drop); }},
        {"--stall-after",
         [](SimOptions& o, std::string_view v) { return parseNumber(v, o.stallAfter) && o.stallAfter >= 0; }},
        {"--unplug-after",
         [](SimOptions& o, std::string_view v) {
             return parseNumber(v, o.unplugAfter) && o.unplugAfter >= 0;
         }},
        {"--backlog",
         [](SimOptions& o, std::string_view v) {
             return parseNumber(v, o.backlog) && o.backlog >= 0 && o.backlog <= kMaxBacklog;
         }},
        {"--report-hz",
         [](SimOptions& o, std::string_view v) {
             // Assigned on every use, so in "--report-hz max --report-hz 50" the second option
             // turns the maximum mode off again.
             o.reportMax = v == "max";
             return o.reportMax || (parseNumber(v, o.reportHz) && o.reportHz > 0.0 && o.reportHz <= 10000.0);
         }},
        {"--load", [](SimOptions& o, std::string_view v) { return parseNumber(v, o.loadKg); }},
        {"--load-step", [](SimOptions& o, std::string_view v) { return parseNumber(v, o.loadStepKg); }},
        {"--noise",
         [](SimOptions& o, std::string_view v) {
             return parseNumber(v, o.noiseShare) && o.noiseShare >= 0.0 && o.noiseShare <= 0.01;
         }},
        {"--seed", [](SimOptions& o, std::string_view v) { return parseNumber(v, o.seed); }},
        {"--flash-ms",
         [](SimOptions& o, std::string_view v) {
             return parseNumber(v, o.flashMs) && o.flashMs >= 0 && o.flashMs <= 60000;
         }},
    };
    return options;
}

// Each name maps to a member pointer, so a new switch that sets a bool to true needs only a new
// row here.
const std::map<std::string_view, bool SimOptions::*>& flagOptions()
{
    static const std::map<std::string_view, bool SimOptions::*> flags{
        {"--seal", &SimOptions::seal},
        {"--report-counter", &SimOptions::reportCounter},
        {"--report-stamp", &SimOptions::reportStamp},
        {"--auto", &SimOptions::autoUpload},
        {"--force", &SimOptions::force},
        {"--trace", &SimOptions::trace},
        {"--strict-rate", &SimOptions::strictRate},
        {"--help", &SimOptions::help},
    };
    return flags;
}

} // namespace

// Accepts COM1 to COM255 in capitals. The size test comes first so that name[3] exists, and a
// leading zero is refused, which gives each port a single spelling: "COM7" passes, "COM07" does
// not.
bool isPortName(std::string_view name)
{
    if (name.size() < 4 || name.substr(0, 3) != "COM" || name[3] == '0')
        return false;
    int number = 0;
    // The sign is parsed too, so "COM-5" yields -5 and is stopped by the lower bound.
    return parseNumber(name.substr(3), number) && number >= 1 && number <= 255;
}

ParseResult parseOptions(std::span<const std::string_view> args)
{
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view value;
        bool hasInlineValue = false;
        // Splits at the first '=' only: "--load=2.5" becomes the name "--load" and the value
        // "2.5". With "--load=" the value is empty but still counts as given, so the next argument
        // is not consumed.
        if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        // Handled apart from the flag table because it clears its member, while the table can only
        // set one to true.
        if (arg == "--no-pacing" && !hasInlineValue) {
            options.paced = false;
            continue;
        }
        // A flag written with a value, such as "--seal=1", is not matched here; it falls through
        // to the value options and is reported as unknown.
        if (const auto flag = flagOptions().find(arg); flag != flagOptions().end() && !hasInlineValue) {
            options.*(flag->second) = true;
            continue;
        }
        const auto setter = valueOptions().find(arg);
        if (setter == valueOptions().end())
            return {std::nullopt, "unknown option: " + std::string(args[i])};
        if (!hasInlineValue) {
            if (i + 1 >= args.size())
                return {std::nullopt, "missing value for " + std::string(arg)};
            // The next argument is taken whatever it looks like. This lets "--load -2" work, but
            // "--port --seal" makes "--seal" the port name, which its setter then refuses.
            // Advancing i keeps the value from being read as an option.
            value = args[++i];
        }
        if (!setter->second(options, value))
            return {std::nullopt, "bad value for " + std::string(arg) + ": " + std::string(value)};
    }
    return {options, {}};
}

// This text is written by hand and not built from the tables, so a new option, limit or default
// has to be entered here as well.
std::string usageText()
{
    return "usage: kivsim [options]\n"
           "  --port COMn         link name in the port directory (default COM2)\n"
           "  --baud N            initial line rate (default 115200)\n"
           "  --no-pacing         send as fast as the pseudo-terminal takes it\n"
           "  --seal              start sealed (seal value 1)\n"
           "  --load KG           initial load on the platform\n"
           "  --load-step KG      load added by each SIGUSR1 (default 1)\n"
           "  --noise SHARE       converter noise as a share of full scale (default 0.00002)\n"
           "  --auto              start with active upload on\n"
           "  --report-hz N|max   fixed report rate, or back to back at the line limit\n"
           "  --report-counter    append a running counter to each report\n"
           "  --report-stamp      append the monotonic time (us) the report's last byte leaves\n"
           "  --corrupt P         flip bits of each sent byte with probability P\n"
           "  --drop P            drop each sent byte with probability P\n"
           "  --stall-after N     fall silent after answering N frames\n"
           "  --unplug-after N    close the line after answering N frames\n"
           "  --backlog N         after SIGCONT, send the last N answers again first\n"
           "  --flash-ms N        time taken to flash a downloaded image (default 500)\n"
           "  --seed N            seed of noise and fault dice (default 1)\n"
           "  --force             replace an existing link of the same name\n"
           "  --trace             one line per request on stderr\n"
           "  --strict-rate       answer nothing while the host's line runs at another rate\n"
           "Commands on stdin: load KG, add KG, shift COUNTS, temp COUNTS, seal 0|1,\n"
           "  noise SHARE, status, unplug, plug, quit.\n";
}

} // namespace kivsim
