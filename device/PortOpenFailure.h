// Why the port did not open, in the words the window's status bar shows.
#pragma once

#include <QString>

// A short Chinese text for a failed Tamo_Open: the port's own reasons by name, any
// other code as its "Error Code:" text.
[[nodiscard]] QString portOpenFailureText(int result);
