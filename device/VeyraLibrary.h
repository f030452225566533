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

#include <cstdint>

struct VeyraApi {
#define VEYRA_API_MEMBER(name, result, params) name##_t name;
    VEYRA_FUNCTIONS(VEYRA_API_MEMBER)
#undef VEYRA_API_MEMBER
};

// The library's functions by name, for a watcher of calls.
enum class LibraryFunction {
#define VEYRA_FUNCTION_NAME(name, result, params) name,
    VEYRA_FUNCTIONS(VEYRA_FUNCTION_NAME)
#undef VEYRA_FUNCTION_NAME
};

// One call of the library as it returned: which function, what it was given that says
// what was sent, and its result. The pointers are the caller's and live only as long as
// the call.
struct LibraryCall {
    LibraryFunction function;
    int result = 0;
    std::uint32_t code = 0;     // Tamo_ModuleSend's command
    int value = 0;              // the number sent: Tamo_ModuleSend's, Tamo_PreTare's, Tamo_SendFre's ...
    const void* data = nullptr; // Tamo_ModuleSend's block, `length` bytes
    int length = 0;
    const void* reply = nullptr; // Tamo_ModuleSend's reply area, as the call filled it
    const char* text = nullptr;  // the text given: the open text, a download's file, a callback's kind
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

// Whether the loaded library declares that its results beyond 1 mean what VeyraLib.h's codes
// say (its optional VeyraSDK_ResultCodes). Without that only 1 means anything: success.
[[nodiscard]] bool declaresResultCodes();

// A result as far as the loaded library has given it a meaning: the result itself when the
// library declares its codes, VEYRA_OK for 1, and the tool's own VEYRA_ERR_NO_LIBRARY while a
// function is missing;
// any other result of a library that declares nothing becomes VEYRA_ERR_UNDECLARED, a failure
// that says nothing more. Compare results with VeyraLib.h's codes only through this.
[[nodiscard]] int declaredResult(int result);

// Called, on the calling thread, after every call of the library has answered; null stops
// it. What was sent is known here whoever sent it, so a record of changes needs no help
// from the code that sends them.
using CallWatcher = void (*)(const LibraryCall& call);
void watchCalls(CallWatcher watcher);

} // namespace VeyraLibrary
