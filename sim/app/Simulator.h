// kivsim's event loop: the pseudo-terminal, signals, stdin commands and the engine.
#pragma once

#include "Console.h"
#include "Engine.h"
#include "Module.h"
#include "Options.h"
#include "PseudoTerminal.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kivsim {

// Owns one module for its whole life, while port and engine are renewed on each plug-in. Members
// are destroyed in reverse order: the link goes before the terminal, and the engine before the
// module it was built on.
class Simulator {
  public:
    explicit Simulator(const SimOptions& options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Runs until SIGINT, SIGTERM or "quit"; returns the process exit code.
    [[nodiscard]] int run();

  private:
    [[nodiscard]] bool plugIn();
    void unplug();
    void step(double now);
    void serviceMaster(short revents, double now);
    void receiveFromHost(std::span<const std::uint8_t> bytes, double now);
    void flushOutput(double now);
    void checkHost(double now);
    [[nodiscard]] bool hostHearsRate(int rate) const;
    void readStdin();
    void handleSignals();
    void replayBacklog();
    void apply(const ConsoleCommand& command);
    void printStatus() const;
    [[nodiscard]] double timeout(double now) const;

    SimOptions m_options;
    Module m_module;
    // Null until the first successful plugIn(), then kept through an unplug.
    std::unique_ptr<Engine> m_engine;
    PseudoTerminal m_pty;
    PortLink m_link;
    // Bytes taken from the engine that the terminal has not accepted yet.
    std::vector<std::uint8_t> m_pendingWrite;
    std::string m_stdinBuffer;
    bool m_hostPresent = false;
    bool m_stdinOpen = true;
    bool m_quit = false;
    // In seconds since clockStart(); 0 makes the first check due at once.
    double m_nextHostCheck = 0.0;
};

} // namespace kivsim
