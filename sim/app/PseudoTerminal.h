// The module's end of the serial line: a pseudo-terminal master in raw mode, and the
// link under which the host finds the slave (COMn in the port directory).
#pragma once

#include <optional>
#include <string>

namespace kivsim {

class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a new master (non-blocking) with its slave in raw mode; false with `error` set.
    [[nodiscard]] bool open(std::string& error);
    void close() noexcept;

    [[nodiscard]] bool isOpen() const noexcept { return m_master >= 0; }
    [[nodiscard]] int masterFd() const noexcept { return m_master; }
    [[nodiscard]] const std::string& slavePath() const noexcept { return m_slavePath; }
    // True while some process holds the slave open (the host has the port open).
    [[nodiscard]] bool hostPresent() const;
    // The rate the host set on the slave; none where the system does not show it.
    [[nodiscard]] std::optional<int> hostRate() const;

  private:
    int m_master = -1;
    std::string m_slavePath;
};

// $XDG_RUNTIME_DIR/veyra, or /tmp/veyra-<uid> without that variable.
[[nodiscard]] std::string portDirectory();

// The link COMn -> /dev/pts/N, removed again on destruction if it still points to us.
class PortLink {
  public:
    PortLink() = default;
    ~PortLink() { remove(); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Creates the directory (0700) if needed and the link. An existing link whose target
    // exists is only replaced with `force` (another simulator or a real adapter may own it).
    [[nodiscard]] bool publish(const std::string& directory, const std::string& name,
                               const std::string& target, bool force, std::string& error);
    void remove() noexcept;
    [[nodiscard]] const std::string& path() const noexcept { return m_path; }

  private:
    std::string m_path;
    std::string m_target;
};

} // namespace kivsim
