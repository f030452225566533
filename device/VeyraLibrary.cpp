#include "VeyraLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <atomic>
#include <memory>
#include <type_traits>

namespace {

// A stand-in for each function shape: answers "no library" whatever it is asked.
template <typename F> struct MissingFunction;
template <typename... Args> struct MissingFunction<int(VEYRA_CALL*)(Args...)> {
    static int VEYRA_CALL call(Args...) { return VEYRA_ERR_NO_LIBRARY; }
};

VeyraApi missingApi()
{
    // The macro then assigns each member from the same list that declares them, so no pointer
    // stays null and callers need no null check.
    VeyraApi api{};
#define VEYRA_STUB(name, result, params) api.name = &MissingFunction<name##_t>::call;
    VEYRA_FUNCTIONS(VEYRA_STUB)
#undef VEYRA_STUB
    return api;
}

const QString kLibraryName = QStringLiteral("VeyraSDK");

VeyraApi g_api = missingApi();
std::atomic<VeyraLibrary::CallWatcher> g_callWatcher{nullptr};
std::atomic<bool> g_declaresResultCodes{false};
std::atomic<bool> g_stubsAnswer{true}; // some function is missing: its stand-in answers VEYRA_ERR_NO_LIBRARY

// A call's arguments as its watcher sees them, one overload per shape of the functions.
void describe(LibraryCall&) {}
void describe(LibraryCall& call, int value)
{
    call.value = value;
}
void describe(LibraryCall& call, const char* text)
{
    call.text = text;
}
void describe(LibraryCall&, char*) {} // an area the call fills with its answer
void describe(LibraryCall& call, std::uint32_t code, int value, const void* data, int length, void* reply)
{
    call.code = code;
    call.value = value;
    call.data = data;
    call.length = length;
    call.reply = reply;
}
// The plain const char* and char* overloads win over this template on an equal match, so only
// callback pointers arrive here; the constraint keeps int out.
template <typename Callback> void describe(LibraryCall&, Callback) requires std::is_pointer_v<Callback> {}
template <typename Callback> void describe(LibraryCall& call, const char* text, Callback)
{
    call.text = text;
}

// What the tool calls: each function of g_api, with its result looked at on the way back.
template <auto Member, LibraryFunction Function,
          typename F = std::remove_reference_t<decltype(g_api.*Member)>>
struct Watched;
template <auto Member, LibraryFunction Function, typename... Args>
struct Watched<Member, Function, int(VEYRA_CALL*)(Args...)> {
    static int VEYRA_CALL call(Args... args)
    {
        // The target is read from g_api at call time, so a later loadFrom takes effect for callers
        // that already hold the veyraSdk() reference.
        const int result = (g_api.*Member)(args...);
        // Loaded once into a local: a watchCalls(nullptr) from another thread cannot make the
        // pointer null between the test and the call.
        if (const auto watcher = g_callWatcher.load()) {
            LibraryCall made{Function, result};
            describe(made, args...);
            watcher(made);
        }
        return result;
    }
};

VeyraApi watchedApi()
{
    VeyraApi api{};
#define VEYRA_WATCH(name, result, params) api.name = &Watched<&VeyraApi::name, LibraryFunction::name>::call;
    VEYRA_FUNCTIONS(VEYRA_WATCH)
#undef VEYRA_WATCH
    return api;
}

const VeyraApi g_watched = watchedApi();
std::unique_ptr<QLibrary> g_library;
QString g_problem = QStringLiteral("VeyraSDK: not loaded");

// Fills `api` from `library`; names of functions it lacks go to `missing`.
void resolveAll(QLibrary& library, VeyraApi& api, QStringList& missing)
{
#define VEYRA_RESOLVE(name, result, params)                                                                  \
    if (auto fn = reinterpret_cast<name##_t>(library.resolve(#name)))                                        \
        api.name = fn;                                                                                       \
    else                                                                                                     \
        missing << QStringLiteral(#name);
    VEYRA_FUNCTIONS(VEYRA_RESOLVE)
#undef VEYRA_RESOLVE
}

// Serves the "not found" message only; loading uses names without prefix or suffix.
QString platformFileName()
{
#if defined(Q_OS_WIN)
    return kLibraryName + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("lib") + kLibraryName + QStringLiteral(".dylib");
#else
    return QStringLiteral("lib") + kLibraryName + QStringLiteral(".so");
#endif
}

} // namespace

const VeyraApi& veyraSdk()
{
    return g_watched;
}

void VeyraLibrary::watchCalls(CallWatcher watcher)
{
    g_callWatcher.store(watcher);
}

QString VeyraLibrary::loadProblem()
{
    return g_problem;
}

bool VeyraLibrary::declaresResultCodes()
{
    return g_declaresResultCodes.load();
}

int VeyraLibrary::declaredResult(int result)
{
    if (result == VEYRA_OK || g_declaresResultCodes.load() ||
        (result == VEYRA_ERR_NO_LIBRARY && g_stubsAnswer.load()))
        return result;
    return VEYRA_ERR_UNDECLARED;
}

QString VeyraLibrary::loadFrom(const QStringList& candidates)
{
    g_api = missingApi();
    g_declaresResultCodes.store(false);
    g_stubsAnswer.store(true);
    g_library.reset();
    for (const QString& candidate : candidates) {
        auto library = std::make_unique<QLibrary>(candidate);
        // Only a candidate that fails to open is skipped. The first that opens ends the search
        // even if functions are missing, and the problem line then names them.
        if (!library->load())
            continue;
        QStringList missing;
        resolveAll(*library, g_api, missing);
        const auto declaration =
            reinterpret_cast<VeyraSDK_ResultCodes_t>(library->resolve("VeyraSDK_ResultCodes"));
        // A missing export or any answer but VEYRA_RESULT_CODES counts as no declaration.
        g_declaresResultCodes.store(declaration && declaration() == VEYRA_RESULT_CODES);
        g_stubsAnswer.store(!missing.isEmpty());
        g_problem = missing.isEmpty()
                        ? QString()
                        : QStringLiteral("%1 (%2): missing %3")
                              .arg(kLibraryName, library->fileName(), missing.join(QStringLiteral(", ")));
        g_library = std::move(library);
        return g_problem;
    }
    g_problem = QStringLiteral("%1: %2 not found").arg(kLibraryName, platformFileName());
    return g_problem;
}

QString VeyraLibrary::loadDefault()
{
    // QLibrary adds the platform's prefix and suffix (libVeyraSDK.so, VeyraSDK.dll).
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(kLibraryName);
    return loadFrom({besideProgram, kLibraryName});
}
