// The serial ports that the connection page offers beyond COM1 to COM9: the
// machine's own ports as Qt Serial Port lists them, and the COM links in the
// stand-in library's port directory (the simulator's, or a user's link to an
// adapter). Each opens through the library by its device path.
#pragma once

#include <QList>
#include <QString>

struct FoundPort {
    QString path;  // what the library opens
    QString label; // what the list shows
    friend bool operator==(const FoundPort&, const FoundPort&) = default;
};

// The library's port directory: $XDG_RUNTIME_DIR/veyra, else /tmp/veyra-<uid>.
[[nodiscard]] QString portDirectory();

// A directory of this user's own that nobody else can write to; a link or
// anything else is not. In /tmp another user could have made it first and
// planted links in it.
[[nodiscard]] bool isPrivateDirectory(const QString& dir);

// The links named COMn in `dir` whose target exists, by their number; none
// when `dir` is not private.
[[nodiscard]] QList<FoundPort> portDirectoryLinks(const QString& dir);

// The machine's serial ports, by name: device path (on Windows its name, COMn) and
// description.
[[nodiscard]] QList<FoundPort> machineSerialPorts();

// Everything the list offers after COM9, in the order shown.
[[nodiscard]] QList<FoundPort> foundPorts();
