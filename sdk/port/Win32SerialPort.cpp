// Win32 serial port behind the same interface: overlapped I/O so that a blocked read can
// be woken by close. Built on Windows only.
#include "SerialPort.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace veyra::port {

namespace {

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

  private:
    [[nodiscard]] bool setReadWait(int timeoutMs);

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_readEvent;
    HANDLE m_writeEvent;
    HANDLE m_wakeEvent;
    int m_readWait = -1;
};

PortStatus Win32SerialPort::open(const std::string& device, int rate)
{
    close();
    if (!m_readEvent || !m_writeEvent || !m_wakeEvent)
        return PortStatus::OpenFailed;
    // Exclusive (no sharing): a second program on the same port would steal frames.
    m_handle = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        return PortStatus::OpenFailed;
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
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_handle, &dcb))
        return PortStatus::OpenFailed;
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
    return ::SetCommState(m_handle, &dcb) ? PortStatus::Ok : PortStatus::OpenFailed;
}

bool Win32SerialPort::setReadWait(int timeoutMs)
{
    if (timeoutMs == m_readWait)
        return true;
    // Return at once with what is there; otherwise wait up to timeoutMs for one byte.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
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
        if (!::WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return PortStatus::LinkLost;
            if (::WaitForSingleObject(m_writeEvent, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
                ::CancelIoEx(m_handle, &ov);
                ::GetOverlappedResult(m_handle, &ov, &done, TRUE);
                return PortStatus::Timeout;
            }
            if (!::GetOverlappedResult(m_handle, &ov, &done, FALSE))
                return PortStatus::LinkLost;
        }
        if (done == 0)
            return PortStatus::Timeout;
        bytes = bytes.subspan(done);
    }
    return PortStatus::Ok;
}

ReadResult Win32SerialPort::read(std::span<std::uint8_t> into, int timeoutMs)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return {PortStatus::NotOpen, 0};
    if (!setReadWait(timeoutMs))
        return {PortStatus::LinkLost, 0};
    OVERLAPPED ov{};
    ov.hEvent = m_readEvent;
    ::ResetEvent(m_readEvent);
    DWORD got = 0;
    if (!::ReadFile(m_handle, into.data(), static_cast<DWORD>(into.size()), &got, &ov)) {
        if (::GetLastError() != ERROR_IO_PENDING)
            return {PortStatus::LinkLost, 0}; // e.g. the USB adapter was pulled
        HANDLE events[2] = {m_readEvent, m_wakeEvent};
        const DWORD w = ::WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(timeoutMs) + 100);
        if (w != WAIT_OBJECT_0) {
            ::CancelIoEx(m_handle, &ov);
            ::GetOverlappedResult(m_handle, &ov, &got, TRUE);
            if (w == WAIT_OBJECT_0 + 1)
                return {PortStatus::Woken, 0};
            return {got > 0 ? PortStatus::Ok : PortStatus::Timeout, got};
        }
        if (!::GetOverlappedResult(m_handle, &ov, &got, FALSE))
            return {PortStatus::LinkLost, 0};
    }
    return {got > 0 ? PortStatus::Ok : PortStatus::Timeout, got};
}

} // namespace

std::unique_ptr<SerialPort> makeSerialPort()
{
    return std::make_unique<Win32SerialPort>();
}

} // namespace veyra::port
