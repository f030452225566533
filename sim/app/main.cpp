// kivsim: the weighing module on a pseudo-terminal, for the tool and its tests.
#include "Options.h"
#include "Simulator.h"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const kivsim::ParseResult parsed = kivsim::parseOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "kivsim: %s\n%s", parsed.error.c_str(), kivsim::usageText().c_str());
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(kivsim::usageText().c_str(), stdout);
        return 0;
    }
    kivsim::Simulator simulator(*parsed.options);
    return simulator.run();
}
