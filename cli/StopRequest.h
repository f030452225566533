// Ctrl+C (SIGINT) and SIGTERM end a long command cleanly instead of killing
// the program mid-way: the handler only raises a flag that the command polls.
#pragma once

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

  private:
    using Handler = void (*)(int);
    Handler m_previousInt;
    Handler m_previousTerm;
};
