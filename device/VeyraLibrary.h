// The tool's single way into the device library VeyraSDK.
//
// The library is loaded at run time by name. Until it is loaded, or when it or
// one of its functions cannot be found, every function answers
// VEYRA_ERR_NO_LIBRARY, so the window still starts and each action shows a
// failure instead of crashing.
#pragma once

#include "VeyraLib.h"

#include <QString>
#include <QStringList>

struct VeyraApi {
#define VEYRA_API_MEMBER(name, result, params) name##_t name;
    VEYRA_FUNCTIONS(VEYRA_API_MEMBER)
#undef VEYRA_API_MEMBER
};

// The functions of the loaded library (stubs where something is missing).
[[nodiscard]] const VeyraApi& veyraSdk();

namespace VeyraLibrary {

// Loads VeyraSDK from the program's own directory, then from the system's
// library search path. Returns an empty text on success, otherwise one line
// naming the library and what was missing.
QString loadDefault();

// Loads the first candidate path that opens. Same result as loadDefault().
QString loadFrom(const QStringList& candidates);

// The problem line of the last load, empty when the last load succeeded.
[[nodiscard]] QString loadProblem();

// Called, on the calling thread, whenever a function of the library answers that the
// line went away (VEYRA_ERR_LINK_LOST); null stops it. The one place that knows every call.
using LinkLostWatcher = void (*)();
void watchLinkLost(LinkLostWatcher watcher);

} // namespace VeyraLibrary
