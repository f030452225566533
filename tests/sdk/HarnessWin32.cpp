// The end-to-end fixtures on Windows, for runs under Wine: the simulator runs on Linux,
// started and steered by the runner that started this program (wine_runner.cpp). Requests
// go out on standard output as one line "@kivsim<TAB>command<TAB>..." and the runner
// answers on standard input with "ok<TAB>..." or "fail<TAB>reason".
#include "Harness.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace veyra::test {

namespace {

// Drives the simulator by message: a Simulator method prints one request line and blocks until one
// answer line comes back. The answer to "start" supplies m_id, which names the simulator in later
// requests and is set to -1 once it is stopped or seen to exit. Directory, library loading and
// thread counting use the Windows API directly. The lock keeps a request and its answer together,
// so that two threads cannot take each other's answers.
std::mutex g_channel; // one request and its answer at a time

// Sends one request to the runner; the fields of its answer (the first is "ok" or "fail").
std::vector<std::string> ask(const std::vector<std::string>& fields)
{
    // Nothing is escaped, so callers must keep tabs and line breaks out of the fields.
    std::string line = "@kivsim";
    for (const auto& f : fields)
        line += "\t" + f;
    std::lock_guard lock(g_channel);
    std::printf("%s\n", line.c_str());
    // Without the flush the request could stay in the buffer while fgets below waits for its
    // answer.
    std::fflush(stdout);
    std::string answer;
    char chunk[512];
    // An answer longer than 511 characters arrives in several pieces; the line break, or the end
    // of input, finishes it.
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        answer += chunk;
        if (!answer.empty() && answer.back() == '\n')
            break;
    }
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    std::vector<std::string> out;
    std::size_t start = 0;
    // "ok<TAB>3<TAB>name" becomes the three fields "ok", "3" and "name".
    for (auto tab = answer.find('\t'); tab != std::string::npos; tab = answer.find('\t', start)) {
        out.push_back(answer.substr(start, tab - start));
        start = tab + 1;
    }
    // The last field is added even when empty, so end of input gives one empty field, which
    // answeredOk() takes as a failure.
    out.push_back(answer.substr(start));
    return out;
}

bool answeredOk(const std::vector<std::string>& answer)
{
    return !answer.empty() && answer[0] == "ok";
}

template <typename Fn> Fn kernelFunction(const char* name)
{
    // Looked up at run time, so the program still starts where the function does not exist; the
    // result is then nullptr.
    for (const char* module : {"kernel32.dll", "kernelbase.dll"}) {
        if (HMODULE h = ::GetModuleHandleA(module)) {
            if (FARPROC f = ::GetProcAddress(h, name))
                return reinterpret_cast<Fn>(reinterpret_cast<void*>(f));
        }
    }
    return nullptr;
}

bool runningUnderWine()
{
    // Wine's ntdll exports this extra function, Windows' own does not.
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

RuntimeDir::RuntimeDir()
{
    char temp[MAX_PATH];
    const DWORD n = ::GetTempPathA(MAX_PATH, temp);
    // The call gives 0 on failure and the needed size when the buffer is too small; both fall back
    // to the current directory.
    const std::string base = n > 0 && n < MAX_PATH ? std::string(temp, n) : std::string(".\\");
    for (unsigned attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const std::string path =
            base + "veyra-e2e-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt);
        // Creation fails for a name that exists, so a directory left behind under the same process
        // id is passed over and the next number tried.
        if (::CreateDirectoryA(path.c_str(), nullptr))
            m_path = path;
    }
    // The tests put their files under this variable, as on Linux.
    ::_putenv_s("XDG_RUNTIME_DIR", m_path.c_str());
}

RuntimeDir::~RuntimeDir()
{
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

Simulator::Simulator(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> request{"start", program};
    request.insert(request.end(), args.begin(), args.end());
    const auto answer = ask(request);
    // Ready needs all three fields: "ok", the id and the device name.
    m_ready = answeredOk(answer) && answer.size() >= 3;
    if (m_ready) {
        m_id = std::atoi(answer[1].c_str());
        m_device = answer[2];
    } else {
        std::fprintf(stderr, "simulator did not report ready (%s)\n",
                     answer.size() > 1 ? answer[1].c_str() : "no answer");
    }
}

Simulator::~Simulator()
{
    stop();
}

void Simulator::pause()
{
    if (m_id >= 0)
        (void)ask({"pause", std::to_string(m_id)});
}

void Simulator::resume()
{
    if (m_id >= 0)
        (void)ask({"resume", std::to_string(m_id)});
}

bool Simulator::stop()
{
    if (m_id < 0)
        return true;
    // The id is dropped whatever the answer, so the destructor sends no second request after an
    // explicit stop().
    const bool ok = answeredOk(ask({"stop", std::to_string(m_id)}));
    m_id = -1;
    return ok;
}

bool Simulator::waitExit(std::chrono::milliseconds wait)
{
    if (m_id < 0)
        return true;
    const bool exited = answeredOk(ask({"waitexit", std::to_string(m_id), std::to_string(wait.count())}));
    // After a wait that ran out the id is kept, and the simulator can still be steered or stopped.
    if (exited)
        m_id = -1;
    return exited;
}

void Simulator::send(const std::string& line)
{
    if (m_id >= 0)
        (void)ask({"send", std::to_string(m_id), line});
}

std::string Simulator::waitLine(const std::string& text, std::chrono::milliseconds wait)
{
    if (m_id < 0)
        return {};
    const auto answer = ask({"waitline", std::to_string(m_id), std::to_string(wait.count()), text});
    return answeredOk(answer) && answer.size() >= 2 ? answer[1] : std::string();
}

bool Simulator::plug()
{
    if (m_id < 0)
        return false;
    // The device name may differ after plugging in again, so it is taken from the answer; the id
    // stays the same.
    const auto answer = ask({"plug", std::to_string(m_id)});
    if (answeredOk(answer) && answer.size() >= 2)
        m_device = answer[1];
    return answeredOk(answer);
}

bool Sdk::load(const std::string& path)
{
    const HMODULE module = ::LoadLibraryA(path.c_str());
    handle = reinterpret_cast<void*>(module);
    if (!module) {
        std::fprintf(stderr, "LoadLibrary %s: error %lu\n", path.c_str(), ::GetLastError());
        return false;
    }
    // The lookup goes on after a missing name, so one run reports them all.
    bool ok = true;
#define VEYRA_SDK_LOOKUP(name, result, params)                                                               \
    name = reinterpret_cast<name##_t>(reinterpret_cast<void*>(::GetProcAddress(module, #name)));             \
    if (!name) {                                                                                             \
        std::fprintf(stderr, "missing export %s\n", #name);                                                  \
        ok = false;                                                                                          \
    }
    VEYRA_FUNCTIONS(VEYRA_SDK_LOOKUP)
#undef VEYRA_SDK_LOOKUP
    return ok;
}

// Resets the function pointers together with the handle, so none is left pointing into the freed
// library and a second call frees nothing.
void Sdk::unload()
{
    if (handle)
        ::FreeLibrary(reinterpret_cast<HMODULE>(handle));
    *this = Sdk{};
}

bool exactRateAvailable(int rate)
{
    if (!runningUnderWine())
        return true; // the driver decides; the tests assume one that takes any rate
    // Wine maps these to termios constants; any other rate it turns into 38400 on a line
    // without a custom divisor (a pseudo-terminal), which the library must notice.
    constexpr int wineRates[] = {50,      75,      110,     134,     150,    200,     300,     600,
                                 1200,    1800,    2400,    4800,    9600,   19200,   38400,   57600,
                                 115200,  230400,  460800,  500000,  921600, 1000000, 1152000, 1500000,
                                 2000000, 2500000, 3000000, 3500000, 4000000};
    for (int r : wineRates) {
        if (r == rate)
            return true;
    }
    return false;
}

int readerThreads()
{
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up once, on the first call.
    static const auto getDescription = kernelFunction<GetDescription>("GetThreadDescription");
    // -1 means the threads could not be counted; it differs from any real count, so
    // waitReaderThreads() does not mistake it for zero readers.
    if (!getDescription)
        return -1;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int n = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system.
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId())
            continue;
        const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        // A thread may have ended since the snapshot was taken.
        if (!thread)
            continue;
        // The call allocates the name, and the caller has to free it.
        PWSTR name = nullptr;
        if (SUCCEEDED(getDescription(thread, &name)) && name) {
            n += std::wstring_view(name) == L"veyra-reader";
            ::LocalFree(name);
        }
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    return n;
}

} // namespace veyra::test
