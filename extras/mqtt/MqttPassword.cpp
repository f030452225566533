#include "MqttPassword.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

std::optional<QByteArray> readPasswordFile(const QString& path, QString& problem)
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
    if (status.st_mode & (S_IRGRP | S_IROTH)) {
        problem = QStringLiteral("%1 can be read by other users (mode %2): make it the owner's alone "
                                 "(chmod 600 %1)")
                      .arg(path, QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0'));
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(file.fd, buffer, sizeof buffer)) > 0 && bytes.size() < (1 << 20))
        bytes.append(buffer, got);
    const QByteArray password = firstLine(bytes);
    if (got < 0 || password.isEmpty()) {
        problem =
            got < 0 ? QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)))
                    : QStringLiteral("%1 holds no password on its first line").arg(path);
        return std::nullopt;
    }
    return password;
}

std::optional<QByteArray> mqttPassword(const QString& passwordFile, QString& problem)
{
    if (!passwordFile.isEmpty())
        return readPasswordFile(passwordFile, problem);
    const QByteArray fromEnvironment = qgetenv(kMqttPasswordVariable);
    if (fromEnvironment.isEmpty())
        return std::nullopt;
    return fromEnvironment;
}
