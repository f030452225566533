// Why the port did not open, in the words the window's status bar shows.
#pragma once

#include <QString>

// A failed Tamo_Open as a status message: the port's own reasons by their key in the
// language file's section TComm with a Chinese default; any other code as its
// "Error Code:" text, with no key; nothing at all for a library that does not declare its codes.
struct PortOpenFailure {
    QString ident;
    QString defaultText;
};
[[nodiscard]] PortOpenFailure portOpenFailure(int result);
