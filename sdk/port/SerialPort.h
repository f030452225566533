// One small interface over a serial line, so that the link code needs no OS calls and a
// Win32 implementation can stand beside the POSIX one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace veyra::port {

enum class PortStatus {
    Ok,
    Timeout,    // read: nothing arrived in time
    Woken,      // read: wake() was called
    LinkLost,   // the line went away (hang-up, EIO, end of file)
    OpenFailed, // opened, but the line could not be set up (e.g. a rate the driver refuses)
    NotOpen,
    PortMissing, // no device of that name, or no hardware behind it
    PortInUse,   // another program holds the line
    PortDenied,  // the user may not open it
    NotSerial,   // the name is no serial line (a file, a directory, a terminal-less device)
};

struct ReadResult {
    PortStatus status = PortStatus::Ok;
    std::size_t count = 0;
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // 8 data bits, no parity, 1 stop bit, raw, no flow control.
    [[nodiscard]] virtual PortStatus open(const std::string& device, int rate) = 0;
    virtual void close() = 0;
    // Changes the rate of the open line (after the module was told to switch).
    [[nodiscard]] virtual PortStatus setRate(int rate) = 0;
    // Writes every byte or fails with Timeout when the line takes no byte for timeoutMs.
    [[nodiscard]] virtual PortStatus writeAll(std::span<const std::uint8_t> bytes, int timeoutMs) = 0;
    // Waits up to timeoutMs for at least one byte; returns what is there, up to into.size().
    [[nodiscard]] virtual ReadResult read(std::span<std::uint8_t> into, int timeoutMs) = 0;
    // Drops what has been received and not yet read.
    virtual void discardInput() = 0;
    // Makes a read that is blocked now, or the next one, return Woken. Safe from any thread.
    virtual void wake() = 0;
    // Waits up to ms, or until wake() is called; a wake-up is left for the next read.
    virtual void pause(int ms) = 0;
};

[[nodiscard]] std::unique_ptr<SerialPort> makeSerialPort();

} // namespace veyra::port
