/*
 * Finds out whether a TLS server listens at an address, without a TLS library: it connects, sends
 * a fixed ClientHello and judges by the first byte that comes back. The platform-specific part
 * wraps Winsock and POSIX under the same names, so that connectTo() and probeTls() are written
 * once. Sockets are non-blocking, and the waits for the connection and for the answer draw on one
 * common deadline.
 */
#include "TlsProbe.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
// Winsock has to be started before any other socket call, and each successful WSAStartup() needs
// its own WSACleanup().
struct SocketsStarted {
    SocketsStarted()
    {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketsStarted()
    {
        if (started)
            WSACleanup();
    }
    bool started = false;
};
Socket openNonBlocking(const addrinfo* address)
{
    const Socket fd = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    u_long nonBlocking = 1;
    if (fd != kNoSocket && ::ioctlsocket(fd, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(fd);
        return kNoSocket;
    }
    return fd;
}
// Has to be asked directly after connect(), before another call replaces the error code.
bool connectPending()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
// Answers 1 when the socket is ready, 0 when the time ran out and a negative number on an error,
// so callers compare with 1.
int pollOne(Socket fd, short events, int ms)
{
    WSAPOLLFD entry{fd, events, 0};
    return ::WSAPoll(&entry, 1, ms);
}
void closeSocket(Socket fd)
{
    ::closesocket(fd);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
// Without this flag, sending to a peer that has closed the connection would raise SIGPIPE, which
// ends the process by default.
constexpr int kSendFlags = MSG_NOSIGNAL;
struct SocketsStarted {
    bool started = true;
};
Socket openNonBlocking(const addrinfo* address)
{
    return ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    address->ai_protocol);
}
bool connectPending()
{
    return errno == EINPROGRESS;
}
int pollOne(Socket fd, short events, int ms)
{
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, ms);
}
void closeSocket(Socket fd)
{
    ::close(fd);
}
#endif

// A TLS 1.2 ClientHello offering a few common suites, without extensions: enough for any TLS
// server to answer, with a ServerHello or with an alert.
constexpr std::array<std::uint8_t, 56> kClientHello = {
    0x16, 0x03, 0x01, 0x00, 0x33,                   // record: handshake, TLS 1.0 on the record, 51 bytes
    0x01, 0x00, 0x00, 0x2f,                         // ClientHello, 47 bytes
    0x03, 0x03,                                     // TLS 1.2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // random
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00,                                           // no session id
    0x00, 0x06, 0xc0, 0x2b, 0xc0, 0x2f, 0x00, 0x2f, // three cipher suites
    0x01, 0x00,                                     // no compression
    0x00, 0x00,                                     // no extensions
};
// A server that accepts the offer starts with a handshake record, one that declines it with an
// alert. Either proves that it speaks TLS.
constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kAlertRecord = 0x15;

// Never negative, because poll() takes a negative timeout as "wait forever".
int remainingMs(std::chrono::steady_clock::time_point until)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return int(std::max<long long>(left.count(), 0));
}

// A connected socket to one of the host's addresses, or kNoSocket.
Socket connectTo(const QString& host, int port, std::chrono::steady_clock::time_point until)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    Socket connected = kNoSocket;
    // Tries the addresses in the resolver's order and stops at the first that connects. They share
    // the deadline: time spent on one is gone for the next.
    for (addrinfo* address = found; address && connected == kNoSocket; address = address->ai_next) {
        const Socket fd = openNonBlocking(address);
        if (fd == kNoSocket)
            continue;
        if (::connect(fd, address->ai_addr, int(address->ai_addrlen)) == 0) {
            connected = fd;
        } else if (connectPending()) {
            // A refused connection also ends the wait, so readiness alone proves nothing; SO_ERROR
            // holds the real outcome of the connect.
            int error = 0;
            socklen_t length = sizeof error;
            if (pollOne(fd, POLLOUT, remainingMs(until)) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
                error == 0)
                connected = fd;
        }
        // Closes each socket that did not become the result, so at most one is left open, and the
        // caller owns it.
        if (connected != fd)
            closeSocket(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

} // namespace

TlsAnswer probeTls(const QString& host, int port, std::chrono::milliseconds wait)
{
    // Declared first and so destroyed last, after the socket is closed.
    const SocketsStarted sockets;
    if (!sockets.started)
        return TlsAnswer::NoAnswer;
    const auto until = std::chrono::steady_clock::now() + wait;
    const Socket fd = connectTo(host, port, until);
    if (fd == kNoSocket)
        return TlsAnswer::NoAnswer;
    // Stays NoAnswer when the hello cannot be sent in full or nothing arrives before the deadline.
    TlsAnswer answer = TlsAnswer::NoAnswer;
    const auto* hello = reinterpret_cast<const char*>(kClientHello.data());
    if (::send(fd, hello, int(kClientHello.size()), kSendFlags) == int(kClientHello.size())) {
        if (pollOne(fd, POLLIN, remainingMs(until)) == 1) {
            char first = 0;
            const auto got = ::recv(fd, &first, 1, 0);
            // The end of the connection, or another first byte: no TLS server there.
            const auto record = std::uint8_t(first);
            // recv() gives 0 when the peer closed and -1 on an error such as a reset; both count
            // as NotTls, as does a reply starting with "H" (0x48).
            answer = got == 1 && (record == kHandshakeRecord || record == kAlertRecord) ? TlsAnswer::Tls
                                                                                        : TlsAnswer::NotTls;
        }
    }
    closeSocket(fd);
    return answer;
}
