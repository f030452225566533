#include "SecretFile.h"

#include "PosixFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <aclapi.h>
#include <io.h>
#endif

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QByteArray firstLine(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    QByteArray line = end < 0 ? bytes : bytes.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

#if defined(_WIN32)
// Whether an allowed entry of a file's access list lets `sid` read it, where `sid` is
// neither the user running this nor the system and its administrators (who may read
// every file anyway, as root may).
bool grantsReadToAnother(const ACCESS_ALLOWED_ACE* ace, PSID self)
{
    constexpr ACCESS_MASK kRead = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->Header.AceFlags & INHERIT_ONLY_ACE) != 0 ||
        (ace->Mask & kRead) == 0)
        return false;
    const PSID sid = PSID(&ace->SidStart);
    return !EqualSid(sid, self) && !IsWellKnownSid(sid, WinLocalSystemSid) &&
           !IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The problem with who may read the file, or empty: the Windows form of "mode 0600".
QString othersMayRead(int fd, const QString& path)
{
    const QString fix = QStringLiteral("%1 can be read by other users: let only your own account read it "
                                       "(its Properties, Security)")
                            .arg(path);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return fix;
    alignas(TOKEN_USER) char userBytes[256];
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenUser, userBytes, sizeof userBytes, &size);
    CloseHandle(token);
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!known || GetSecurityInfo(HANDLE(_get_osfhandle(fd)), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return fix;
    const PSID self = reinterpret_cast<TOKEN_USER*>(userBytes)->User.Sid;
    bool shared = acl == nullptr; // no list at all: everyone may do everything
    for (DWORD i = 0; acl && i < acl->AceCount && !shared; ++i) {
        void* ace = nullptr;
        shared = GetAce(acl, i, &ace) && grantsReadToAnother(static_cast<ACCESS_ALLOWED_ACE*>(ace), self);
    }
    LocalFree(descriptor);
    return shared ? fix : QString();
}
#else
QString othersMayRead(const struct stat& status, const QString& path)
{
    if ((status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    return QStringLiteral("%1 can be read by other users (mode %2): make it the owner's alone "
                          "(chmod 600 %1)")
        .arg(path, QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0'));
}
#endif

} // namespace

std::optional<QByteArray> readSecretFile(const QString& path, QString& problem, SecretPart part)
{
    // The checks are made on the file opened, so that it cannot be swapped in between.
    const Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        problem = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = QStringLiteral("%1 is no file").arg(path);
        return std::nullopt;
    }
#if defined(_WIN32)
    problem = othersMayRead(file.fd, path);
#else
    problem = othersMayRead(status, path);
#endif
    if (!problem.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(file.fd, buffer, sizeof buffer)) > 0 && bytes.size() < (1 << 20))
        bytes.append(buffer, got);
    const QByteArray secret = part == SecretPart::FirstLine ? firstLine(bytes) : bytes;
    if (got < 0 || secret.isEmpty()) {
        problem =
            got < 0 ? QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)))
            : part == SecretPart::FirstLine
                ? QStringLiteral("%1 holds no password on its first line").arg(path)
                : QStringLiteral("%1 is empty").arg(path);
        return std::nullopt;
    }
    return secret;
}
