// Win32 serial port behind the same interface: overlapped I/O so that a blocked read can
// be woken by close. Built on Windows only; tested under Wine against the simulator.
#include "SerialPort.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <optional>

namespace veyra::port {

namespace {

// Bytes already in the driver come at once; this only bounds a driver that stalls.
constexpr DWORD kQueuedWaitMs = 1000;
// Extra wait beyond the port's read time-out before a read is cancelled.
constexpr DWORD kGuardMs = 100;

class Win32SerialPort final : public SerialPort {
  public:
    Win32SerialPort()
        : m_readEvent(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_writeEvent(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_wakeEvent(::CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~Win32SerialPort() override
    {
        close();
        for (HANDLE h : {m_readEvent, m_writeEvent, m_wakeEvent}) {
            if (h)
                ::CloseHandle(h);
        }
    }

    PortStatus open(const std::string& device, int rate) override;
    void close() override
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(m_handle, nullptr);
            ::CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
        }
    }
    PortStatus setRate(int rate) override;
    PortStatus writeAll(std::span<const std::uint8_t> bytes, int timeoutMs) override;
    ReadResult read(std::span<std::uint8_t> into, int timeoutMs) override;
    void discardInput() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::PurgeComm(m_handle, PURGE_RXCLEAR);
    }
    void wake() override { ::SetEvent(m_wakeEvent); }
    void pause(int ms) override
    {
        // The event resets itself when a wait takes it: set again for the next read.
        if (::WaitForSingleObject(m_wakeEvent, static_cast<DWORD>(ms)) == WAIT_OBJECT_0)
            ::SetEvent(m_wakeEvent);
    }

  private:
    [[nodiscard]] bool setReadWait(int timeoutMs);
    // Bytes waiting in the driver; nullopt when the port no longer answers.
    [[nodiscard]] std::optional<DWORD> queuedBytes();
    // One overlapped read, ended early by wake() or after waitMs.
    [[nodiscard]] ReadResult overlappedRead(std::span<std::uint8_t> into, DWORD waitMs);

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_readEvent;
    HANDLE m_writeEvent;
    HANDLE m_wakeEvent;
    int m_readWait = -1;
};

// Why CreateFile refused the device. A COM port held by another program answers
// "access denied", since serial ports are opened without sharing.
PortStatus openFailure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        return PortStatus::PortMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return PortStatus::PortInUse;
    default:
        return PortStatus::OpenFailed;
    }
}

PortStatus Win32SerialPort::open(const std::string& device, int rate)
{
    close();
    if (!m_readEvent || !m_writeEvent || !m_wakeEvent)
        return PortStatus::OpenFailed;
    // Exclusive (no sharing): a second program on the same port would steal frames.
    m_handle = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        return openFailure(::GetLastError());
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!::GetCommState(m_handle, &probe)) {
        close();
        return PortStatus::NotSerial;
    }
    m_readWait = -1;
    if (setRate(rate) != PortStatus::Ok || !setReadWait(100)) {
        close();
        return PortStatus::OpenFailed;
    }
    ::PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    ::ResetEvent(m_wakeEvent);
    return PortStatus::Ok;
}

PortStatus Win32SerialPort::setRate(int rate)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return PortStatus::NotOpen;
    DCB old{};
    old.DCBlength = sizeof old;
    if (!::GetCommState(m_handle, &old))
        return PortStatus::OpenFailed;
    DCB dcb = old;
    dcb.BaudRate = static_cast<DWORD>(rate); // any rate the driver takes, 56700 included
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(m_handle, &dcb))
        return PortStatus::OpenFailed;
    // Some drivers (and Wine) accept a rate they cannot make and run at another one: a
    // line at the wrong rate only yields garbage, so that counts as a failure.
    DCB now{};
    now.DCBlength = sizeof now;
    if (::GetCommState(m_handle, &now) && now.BaudRate == dcb.BaudRate)
        return PortStatus::Ok;
    ::SetCommState(m_handle, &old);
    return PortStatus::OpenFailed;
}

bool Win32SerialPort::setReadWait(int timeoutMs)
{
    if (timeoutMs == m_readWait)
        return true;
    // A read waits up to timeoutMs in all and returns once its buffer is full. Reads ask for
    // one byte at a time while the line is quiet, so this is the wait for the first byte.
    // (The "return on the first byte" mode, MAXDWORD in the interval and the multiplier,
    // is left alone: Wine ignores it for overlapped reads and waits for a full buffer.)
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1);
    t.WriteTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    if (!::SetCommTimeouts(m_handle, &t))
        return false;
    m_readWait = timeoutMs;
    return true;
}

PortStatus Win32SerialPort::writeAll(std::span<const std::uint8_t> bytes, int timeoutMs)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return PortStatus::NotOpen;
    while (!bytes.empty()) {
        OVERLAPPED ov{};
        ov.hEvent = m_writeEvent;
        ::ResetEvent(m_writeEvent);
        DWORD done = 0;
        if (!::WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return PortStatus::LinkLost;
            if (::WaitForSingleObject(m_writeEvent, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
                ::CancelIoEx(m_handle, &ov);
                (void)::GetOverlappedResult(m_handle, &ov, &done, TRUE);
                return PortStatus::Timeout;
            }
        }
        if (!::GetOverlappedResult(m_handle, &ov, &done, FALSE))
            return PortStatus::LinkLost;
        if (done == 0)
            return PortStatus::Timeout;
        bytes = bytes.subspan(done);
    }
    return PortStatus::Ok;
}

std::optional<DWORD> Win32SerialPort::queuedBytes()
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(m_handle, &errors, &stat))
        return std::nullopt; // e.g. the USB adapter was pulled
    return stat.cbInQue;
}

// A read that ended by the port's time-out. Windows reports success with no bytes; Wine
// fails it with a time-out error (the bytes count still holds).
ReadResult finishedRead(BOOL ok, DWORD got)
{
    if (ok || got > 0)
        return {got > 0 ? PortStatus::Ok : PortStatus::Timeout, got};
    const DWORD error = ::GetLastError();
    const bool timedOut = error == ERROR_TIMEOUT || error == WAIT_TIMEOUT || error == ERROR_SEM_TIMEOUT;
    return {timedOut ? PortStatus::Timeout : PortStatus::LinkLost, 0};
}

ReadResult Win32SerialPort::overlappedRead(std::span<std::uint8_t> into, DWORD waitMs)
{
    OVERLAPPED ov{};
    ov.hEvent = m_readEvent;
    ::ResetEvent(m_readEvent);
    DWORD got = 0;
    const BOOL done = ::ReadFile(m_handle, into.data(), static_cast<DWORD>(into.size()), nullptr, &ov);
    if (done)
        (void)::GetOverlappedResult(m_handle, &ov, &got, FALSE);
    if (done || ::GetLastError() != ERROR_IO_PENDING)
        return finishedRead(done, got);
    HANDLE events[2] = {m_readEvent, m_wakeEvent};
    const DWORD w = ::WaitForMultipleObjects(2, events, FALSE, waitMs);
    if (w == WAIT_OBJECT_0) {
        const BOOL ok = ::GetOverlappedResult(m_handle, &ov, &got, FALSE);
        return finishedRead(ok, got);
    }
    ::CancelIoEx(m_handle, &ov);
    // A cancelled read still reports the bytes it placed in the buffer: they are kept.
    (void)::GetOverlappedResult(m_handle, &ov, &got, TRUE);
    if (got > 0)
        return {PortStatus::Ok, got};
    return {w == WAIT_OBJECT_0 + 1 ? PortStatus::Woken : PortStatus::Timeout, 0};
}

ReadResult Win32SerialPort::read(std::span<std::uint8_t> into, int timeoutMs)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return {PortStatus::NotOpen, 0};
    if (into.empty())
        return {PortStatus::Ok, 0};
    if (!setReadWait(timeoutMs))
        return {PortStatus::LinkLost, 0};
    // What has come is taken at once; otherwise one byte is awaited, then what followed it.
    auto queued = queuedBytes();
    if (!queued)
        return {PortStatus::LinkLost, 0};
    if (*queued > 0)
        return overlappedRead(into.first(std::min<std::size_t>(*queued, into.size())), kQueuedWaitMs);
    // The port's own time-out ends the wait; this one only guards against a driver that
    // does not keep it.
    const ReadResult first = overlappedRead(into.first(1), static_cast<DWORD>(timeoutMs) + kGuardMs);
    if (first.status != PortStatus::Ok || into.size() == 1)
        return first;
    queued = queuedBytes();
    if (!queued || *queued == 0)
        return first; // a lost line shows at the next read
    const ReadResult rest =
        overlappedRead(into.subspan(1, std::min<std::size_t>(*queued, into.size() - 1)), kQueuedWaitMs);
    return {PortStatus::Ok, first.count + (rest.status == PortStatus::Ok ? rest.count : 0)};
}

} // namespace

std::unique_ptr<SerialPort> makeSerialPort()
{
    return std::make_unique<Win32SerialPort>();
}

} // namespace veyra::port
