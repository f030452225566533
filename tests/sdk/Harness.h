// Fixtures of the end-to-end tests: a private port directory, the simulator as a child
// process, and the device library loaded by name.
#pragma once

#include "VeyraLib.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace veyra::test {

// A temporary directory used as XDG_RUNTIME_DIR, so the simulator's port link and the
// library's port lookup never touch the user's own. Removed with its content.
class RuntimeDir {
  public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;
    [[nodiscard]] const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// kivsim as a child process; started in the constructor, waits for its "ready" line.
class Simulator {
  public:
    Simulator(const std::string& program, const std::vector<std::string>& args);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const std::string& device() const { return m_device; }
    void pause();  // SIGSTOP: the module stops answering
    void resume(); // SIGCONT
    // Ends it (SIGTERM, then SIGKILL after a while); true when it exited.
    bool stop();
    // True when it ended by itself within the wait (e.g. after an unplug).
    [[nodiscard]] bool waitExit(std::chrono::milliseconds wait);
    // After it ended: whether it exited with code 0 (not by a crash or a kill).
    [[nodiscard]] bool endedCleanly() const { return m_exitedCleanly; }
    // Sends one line to its standard input (e.g. "load 2.5").
    void send(const std::string& line);
    // Waits for a line of its output that contains `text`; the line, or empty.
    std::string waitLine(const std::string& text, std::chrono::milliseconds wait);
    // After an unplug: "plug" on its input, then wait for the new ready line.
    [[nodiscard]] bool plug();

  private:
    std::string m_buffer; // output read but not yet taken as lines
    pid_t m_pid = -1;
    int m_out = -1; // its standard output
    int m_in = -1;  // its standard input
    bool m_ready = false;
    bool m_exitedCleanly = false;
    std::string m_device;
};

// The twenty functions of libVeyraSDK, looked up by name.
struct Sdk {
#define VEYRA_SDK_MEMBER(name, result, params) name##_t name = nullptr;
    VEYRA_FUNCTIONS(VEYRA_SDK_MEMBER)
#undef VEYRA_SDK_MEMBER
    void* handle = nullptr;

    // Loads the library and every function; false (with a message) if anything is missing.
    [[nodiscard]] bool load(const std::string& path);
};

// Opens the port and waits until the module answers (a read of the seal value). The
// simulator looks for its host only every 20 ms and ignores what it hears before it has
// noticed the port open, so the first request right after an open may go unheard.
[[nodiscard]] bool openAndAwait(Sdk& sdk, const char* openText);

// Waits until pred() holds under the lock, up to `wait`; notified by the callbacks.
class Signal {
  public:
    template <typename Pred> [[nodiscard]] bool waitFor(std::chrono::milliseconds wait, Pred pred)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, wait, pred);
    }
    void notify() { cv.notify_all(); }

    std::mutex mutex;
    std::condition_variable cv;
};

// Number of the library's reader threads in this process (named "veyra-reader").
[[nodiscard]] int readerThreads();
// Waits (generously) until that number is `expected`.
[[nodiscard]] bool waitReaderThreads(int expected);

// Arguments given to every end-to-end test program by CTest.
struct Paths {
    std::string kivsim;
    std::string library;
};
[[nodiscard]] bool parsePaths(int argc, char** argv, Paths& paths);

// What every end-to-end program starts with: the paths CTest gives, a private port
// directory and the library loaded. `failure` is the exit code when that went wrong
// (2: bad arguments, 1: library not loaded), 0 when all is ready.
struct EndToEnd {
    EndToEnd(int argc, char** argv);
    Paths paths;
    RuntimeDir dir;
    Sdk sdk;
    int failure = 0;
};

} // namespace veyra::test
