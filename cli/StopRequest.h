// Ctrl+C (SIGINT), SIGTERM, a closed terminal or dropped session (SIGHUP) and a reader
// that went away (SIGPIPE, e.g. "| head") end a long command cleanly instead of killing
// the program mid-way: the handler only raises a flag that the command polls.
#pragma once

#include <array>

class StopRequest {
  public:
    // Installs the handlers and clears the flag; the previous handlers come back on destruction.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    [[nodiscard]] static bool raised();
    // Raises the flag as the signal would (tests).
    static void raise();

    using Handler = void (*)(int);

  private:
    static constexpr int kSignalCount = 4;
    std::array<Handler, kSignalCount> m_previous{};
};
