#include "ToolSettings.h"

#include <QDir>
#include <QStandardPaths>

namespace {
const QString kReadOnOpen = QStringLiteral("ModuleSettings/ReadOnOpen");
const QString kRecordOn = QStringLiteral("ServiceRecord/Enabled");
} // namespace

ToolSettings::ToolSettings()
    : m_file(QDir(folder()).filePath(QStringLiteral("VeyraTool.ini")), QSettings::IniFormat)
{
}

// Named here rather than after the program, so that the tool and its tests share the folder's layout.
QString ToolSettings::folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("VeyraTool"));
}

QString ToolSettings::serviceRecordPath()
{
    return QDir(folder()).filePath(QStringLiteral("service-record.jsonl"));
}

bool ToolSettings::readModuleOnOpen() const
{
    return m_file.value(kReadOnOpen, false).toBool();
}

void ToolSettings::setReadModuleOnOpen(bool on)
{
    m_file.setValue(kReadOnOpen, on);
    m_file.sync();
}

bool ToolSettings::serviceRecordOn() const
{
    return m_file.value(kRecordOn, true).toBool();
}
