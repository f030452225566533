// The tool's own settings file, VeyraTool.ini in the user's configuration folder
// (~/.config/VeyraTool/ on Linux, %LOCALAPPDATA%\VeyraTool\ on Windows), and the
// service record beside it. The window writes only what the user changes in it.
#pragma once

#include <QSettings>
#include <QString>

class ToolSettings {
  public:
    ToolSettings();

    // Where the settings file and the service record are.
    [[nodiscard]] static QString folder();
    [[nodiscard]] static QString serviceRecordPath();

    // "打开时读取": the module's settings are read into the page after every successful open.
    [[nodiscard]] bool readModuleOnOpen() const;
    void setReadModuleOnOpen(bool on);

    // Every change a restore sends goes into the service record unless this is switched off
    // ([ServiceRecord] Enabled=false).
    [[nodiscard]] bool serviceRecordOn() const;

  private:
    QSettings m_file;
};
