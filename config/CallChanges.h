// The changes a call of the library made to the module, named as the service record names
// them, for a record kept of whatever sends them: the window's handlers call the library
// themselves, and their calls are recorded as they pass the library's boundary.
#pragma once

#include "ModuleChange.h"
#include "VeyraLibrary.h"

#include <QString>

#include <optional>

// The change `call` sent, with `from` null (nothing was read before it) and no send of its
// own; none for a read, opening or closing the line, a callback or a weight read. Safe on
// any thread: it reads only the call.
[[nodiscard]] std::optional<ModuleChange> changeOfCall(const LibraryCall& call);

// A serial number a successful read of one brought back.
struct SerialNumberRead {
    enum class Serial { Module, Ad } serial;
    QString text;
};
[[nodiscard]] std::optional<SerialNumberRead> serialNumberOfCall(const LibraryCall& call);

// Whether the module is in its unprotected state after `call`, where the call tells: entering
// or leaving it taken, or a status record read (its SoftProtect 0: no protection). None for
// every other call.
[[nodiscard]] std::optional<bool> unprotectedAfterCall(const LibraryCall& call);
