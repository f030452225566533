// Keys of the status messages in the language files' section "TComm".
#pragma once

#include <QString>

namespace uLangDefine {

inline const QString End = QStringLiteral("End");
inline const QString FileError = QStringLiteral("FileError");
inline const QString NetMode = QStringLiteral("NetMode");
inline const QString TareMode = QStringLiteral("TareMode");
inline const QString PreTare = QStringLiteral("PreTare");
inline const QString ZeroError = QStringLiteral("ZeroError");
inline const QString Stable = QStringLiteral("Stable");
inline const QString unStable = QStringLiteral("unStable");
inline const QString Zero = QStringLiteral("Zero");
inline const QString unZero = QStringLiteral("unZero");
inline const QString FactoryMode = QStringLiteral("FactoryMode");
inline const QString CheckMode = QStringLiteral("CheckMode");
inline const QString OverFlow = QStringLiteral("OverFlow");
inline const QString unOverFlow = QStringLiteral("unOverFlow");
inline const QString LessRange = QStringLiteral("LessRange");
inline const QString MoreRange = QStringLiteral("MoreRange");
inline const QString Hardunlock = QStringLiteral("Hardunlock");
inline const QString Hardlock = QStringLiteral("Hardlock");
inline const QString Softunlock = QStringLiteral("Softunlock");
inline const QString Softlock = QStringLiteral("Softlock");
inline const QString PowerUnZero = QStringLiteral("PowerUnZero");
inline const QString PowerZero = QStringLiteral("PowerZero");

// Whether the weight shown is current, in the status bar after the port.
inline const QString NoReports = QStringLiteral("NoReports");
inline const QString LinkLost = QStringLiteral("LinkLost");

// A port that did not open, in the status bar after the port; a module left in upgrade mode.
inline const QString PortNotFound = QStringLiteral("PortNotFound");
inline const QString PortInUse = QStringLiteral("PortInUse");
inline const QString PortDenied = QStringLiteral("PortDenied");
inline const QString NotSerialPort = QStringLiteral("NotSerialPort");
inline const QString PortOpenFailed = QStringLiteral("PortOpenFailed");
inline const QString UpgradeModeHint = QStringLiteral("UpgradeModeHint");

// Said to a screen reader: the port closed, the weight area's state and keys.
inline const QString PortClosed = QStringLiteral("PortClosed");
inline const QString PortNotOpen = QStringLiteral("PortNotOpen");
inline const QString WeightAreaKeys = QStringLiteral("WeightAreaKeys");

// The programme download.
inline const QString CloseDuringDownload = QStringLiteral("CloseDuringDownload");
inline const QString PathNotInCodePage = QStringLiteral("PathNotInCodePage");

} // namespace uLangDefine
