// The parts of the end-to-end fixtures that are the same on every system.
#include "Harness.h"

#include <cstdio>
#include <thread>

namespace veyra::test {

// Holds the waits and start-up steps shared by the end-to-end programs. EndToEnd checks the
// arguments and then loads the library; the two waits poll for a state and give up with false
// after a fixed number of tries.
bool openAndAwait(Sdk& sdk, const char* openText)
{
    if (sdk.Tamo_Open(openText) != VEYRA_OK)
        return false;
    for (int i = 0; i < 20; ++i) {
        std::uint8_t seal[4];
        const int r = sdk.Tamo_ModuleSend(0x50060000u /* CMD_READ_SEAL */, 0, nullptr, 0, seal);
        // Only a timeout earns another try; other results are final.
        if (r != VEYRA_ERR_TIMEOUT)
            return r == VEYRA_OK;
    }
    return false;
}

bool waitReaderThreads(int expected)
{
    // 1000 sleeps of 10 ms: about ten seconds.
    for (int i = 0; i < 1000 && readerThreads() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readerThreads() == expected;
}

bool parsePaths(int argc, char** argv, Paths& paths)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <kivsim> <VeyraSDK library>\n", argc > 0 ? argv[0] : "test");
        return false;
    }
    paths.kivsim = argv[1];
    paths.library = argv[2];
    return true;
}

EndToEnd::EndToEnd(int argc, char** argv)
{
    if (!parsePaths(argc, argv, paths))
        failure = 2;
    else if (!sdk.load(paths.library))
        failure = 1;
}

} // namespace veyra::test
