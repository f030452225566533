// Who holds a serial port, where the system can tell: on Linux the processes that have the
// port's device open, as /proc shows them (those of this user; all of them for root).
// Elsewhere nobody is named.
#pragma once

#include <QString>

#include <vector>

struct PortHolder {
    qint64 pid = 0;
    QString name; // the program's name as the system keeps it: "veyractl", "VeyraTool"
};

// The holders of the port of `openText` ("COM2:115200", "/dev/ttyUSB0:9600"), this process
// left out.
[[nodiscard]] std::vector<PortHolder> portHolders(const QString& openText);

// "veyractl (process 1234)", several joined with "and"; empty for none.
[[nodiscard]] QString holdersText(const std::vector<PortHolder>& holders);
