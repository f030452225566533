#include "TlsProbe.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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
constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kAlertRecord = 0x15;

int remainingMs(std::chrono::steady_clock::time_point until)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return int(std::max<long long>(left.count(), 0));
}

// A connected socket to one of the host's addresses, or -1.
int connectTo(const QString& host, int port, std::chrono::steady_clock::time_point until)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    for (addrinfo* address = found; address && connected < 0; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                address->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            connected = fd;
        } else if (errno == EINPROGRESS) {
            pollfd writable{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            if (::poll(&writable, 1, remainingMs(until)) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                connected = fd;
        }
        if (connected != fd)
            ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

} // namespace

TlsAnswer probeTls(const QString& host, int port, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    const int fd = connectTo(host, port, until);
    if (fd < 0)
        return TlsAnswer::NoAnswer;
    TlsAnswer answer = TlsAnswer::NoAnswer;
    if (::send(fd, kClientHello.data(), kClientHello.size(), MSG_NOSIGNAL) == ssize_t(kClientHello.size())) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, remainingMs(until)) == 1) {
            std::uint8_t first = 0;
            const ssize_t got = ::recv(fd, &first, 1, 0);
            // The end of the connection, or another first byte: no TLS server there.
            answer = got == 1 && (first == kHandshakeRecord || first == kAlertRecord) ? TlsAnswer::Tls
                                                                                      : TlsAnswer::NotTls;
        }
    }
    ::close(fd);
    return answer;
}
