/*
 * Builds the list of ports from two sources: what Qt Serial Port reports and the COMn links in a
 * per-user directory. foundPorts() joins them, machine ports first. The directory's name passes
 * from portDirectory() to portDirectoryLinks(), which reads it only after isPrivateDirectory() has
 * accepted it. On Windows that check always fails, so only the machine's ports remain.
 */
#include "FoundPorts.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#if !defined(Q_OS_WIN)
#include <sys/stat.h>
#include <unistd.h>
#endif

// Mirrors the library's own lookup (sdk/port/PortName.cpp), which the tool
// must not link: the tool talks to the library only through its functions.
QString portDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QFile::decodeName(runtime) + QStringLiteral("/veyra");
#if defined(Q_OS_WIN)
    return {};
#else
    return QStringLiteral("/tmp/veyra-") + QString::number(::getuid());
#endif
}

bool isPrivateDirectory(const QString& dir)
{
#if defined(Q_OS_WIN)
    (void)dir;
    return false;
#else
    // lstat looks at the name itself, so a symbolic link to a directory fails the S_ISDIR test
    // below instead of being followed.
    struct stat info {};
    if (dir.isEmpty() || ::lstat(QFile::encodeName(dir).constData(), &info) != 0)
        return false;
    // The owner must be this user, and neither group nor others may have write permission: mode
    // 0755 passes, 0775 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
#endif
}

QList<FoundPort> portDirectoryLinks(const QString& dir)
{
    if (!isPrivateDirectory(dir))
        return {};
    // No leading zero and capitals only, so COM0, COM07 and com7 are passed over.
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"));
    QList<std::pair<int, FoundPort>> numbered;
    // Device nodes, and links to them, are not regular files; without QDir::System they would be
    // left out.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = comName.match(entry.fileName());
        if (!match.hasMatch() || !entry.exists())
            continue; // another name, or a link whose device has gone
        QString label = entry.fileName();
        if (entry.isSymLink())
            label += QStringLiteral(" → ") + entry.symLinkTarget();
        // The number is kept beside the port for sorting, as by text COM10 would come before COM2.
        numbered.append({match.captured(1).toInt(), FoundPort{entry.filePath(), label}});
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<FoundPort> links;
    for (const auto& [number, port] : numbered)
        links.append(port);
    return links;
}

QList<FoundPort> machineSerialPorts()
{
    QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    QCollator byNumber;
    // Compares runs of digits as numbers, so ttyUSB2 comes before ttyUSB10.
    byNumber.setNumericMode(true);
    std::sort(infos.begin(), infos.end(), [&](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return byNumber.compare(a.portName(), b.portName()) < 0;
    });
    QList<FoundPort> ports;
    for (const QSerialPortInfo& info : infos) {
        const QString description = info.description().trimmed();
#if defined(Q_OS_WIN)
        // "COM12", which the library opens as the open text names it; the system's
        // location is the same port in the device namespace (\\.\COM12).
        const QString path = info.portName();
#else
        const QString path = info.systemLocation();
#endif
        ports.append({path, description.isEmpty() ? path : path + QStringLiteral("  ") + description});
    }
    return ports;
}

QList<FoundPort> foundPorts()
{
    return machineSerialPorts() + portDirectoryLinks(portDirectory());
}
