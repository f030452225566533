/*
 * Finds which other processes have a serial port's device open by walking /proc. The port text is
 * first resolved to the canonical path of a device; the descriptor links of each numeric /proc
 * directory are then compared with that path, and the matches are worded for display. Outside
 * Linux the list stays empty. Nothing is kept between calls except the compiled patterns, so a
 * result describes one moment, and a process may end between being listed and being read.
 */
#include "PortHolder.h"

#include "FoundPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#ifdef Q_OS_LINUX
namespace {

// The device a port name stands for, as the library finds it: a COMn link of the port
// directory, else COMn as /dev/ttyS<n-1>; a device path as it is.
QString deviceOf(const QString& openText)
{
    // Drops only the part after the last colon: "COM2:115200" gives "COM2", and a device path with
    // colons of its own keeps them.
    const QString name = openText.section(u':', 0, -2);
    static const QRegularExpression com(QStringLiteral("^com(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(name);
    if (!match.hasMatch())
        return QFileInfo(name).canonicalFilePath();
    const QString directory = portDirectory();
    const QString link = directory + QStringLiteral("/COM") + match.captured(1);
    // The link is followed only when the directory passes isPrivateDirectory; otherwise the number
    // decides.
    if (isPrivateDirectory(directory) && QFileInfo::exists(link))
        return QFileInfo(link).canonicalFilePath();
    // COM2 becomes /dev/ttyS1. canonicalFilePath() is empty for a path that does not exist, which
    // portHolders takes as no device.
    return QFileInfo(QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1)).canonicalFilePath();
}

// Whether process `pid` has `device` open: one of its descriptors leads there.
bool holds(const QString& pid, const QString& device)
{
    const QDir descriptors(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
    // System is needed because a link to a device counts neither as a regular file nor as a
    // directory. A descriptor directory that cannot be read lists nothing, so its process counts
    // as not holding the port.
    for (const QString& fd : descriptors.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFileInfo(descriptors.filePath(fd)).symLinkTarget() == device)
            return true;
    return false;
}

QString programName(const QString& pid)
{
    QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

} // namespace
#endif

std::vector<PortHolder> portHolders(const QString& openText)
{
    std::vector<PortHolder> holders;
#ifdef Q_OS_LINUX
    const QString device = deviceOf(openText);
    // symLinkTarget() is empty for an entry that is no link, so an empty device could match
    // unrelated processes.
    if (device.isEmpty())
        return holders;
    const QString self = QString::number(QCoreApplication::applicationPid());
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The cheap tests come first, so descriptors are listed only for numeric names; /proc also
        // has directories such as "sys".
        if (pid == self || !number.match(pid).hasMatch() || !holds(pid, device))
            continue;
        holders.push_back({pid.toLongLong(), programName(pid)});
    }
#else
    (void)openText;
#endif
    return holders;
}

QString holdersText(const std::vector<PortHolder>& holders)
{
    QStringList texts;
    for (const PortHolder& holder : holders)
        texts << QStringLiteral("%1 (process %2)")
                     .arg(holder.name.isEmpty() ? QStringLiteral("a program") : holder.name)
                     .arg(holder.pid);
    return texts.join(QStringLiteral(" and "));
}
