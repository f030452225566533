// A test double of the device library VeyraSDK.
//
// Built as a shared library that exports the twenty functions, so the tool
// loads it exactly as it loads the real one. Tests reach its recorder through
// the exported VeyraDouble_Instance(): every call is recorded with its
// arguments, results and reply bytes are scripted, and the registered report
// callbacks and download progress events can be fired.
//
// Everything here is inline so the test and the library share one definition;
// the state lives in the one Recorder inside the loaded library.
#pragma once

#include "VeyraLib.h"
#include "uDefineCmd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veyradouble {

struct Call {
    std::string name;               // function name, e.g. "Tamo_ModuleSend"
    std::string text;               // open text, kind, file path
    std::vector<int> ints;          // int arguments in order (ModuleSend: value, length)
    std::uint32_t code = 0;         // ModuleSend command code
    std::vector<std::uint8_t> data; // ModuleSend data block
    bool hasReply = false;          // a reply or result area was passed
    int replySize = 0;              // bytes the double may write there
};

struct ProgressEvent {
    int code, index, total;
};

class Recorder {
  public:
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_results.clear();
        m_replies.clear();
        m_resultTexts.clear();
        m_events.clear();
        m_held.clear();
        m_eventsFromOwnThread = false;
        m_downloadsRunning = 0;
        m_onCall = nullptr;
    }

    // Runs `look` at each call as it arrives, before it is answered: what a test finds then
    // is what the program had done before it made the call.
    void onEveryCall(std::function<void(const Call&)> look)
    {
        std::lock_guard lock(m_mutex);
        m_onCall = std::move(look);
    }

    // The next call of `name` returns `result` (default 1 when nothing is scripted).
    void scriptResult(const std::string& name, int result)
    {
        std::lock_guard lock(m_mutex);
        m_results[name].push_back(result);
    }
    // The next successful read of `code` writes these bytes (at most the command's reply size).
    void scriptReply(std::uint32_t code, std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_replies[code].push_back({std::move(bytes), false});
    }
    // The next successful read of `code` writes all these bytes, past the command's
    // reply size if they are more: a faulty library.
    void scriptOverlongReply(std::uint32_t code, std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_replies[code].push_back({std::move(bytes), true});
    }
    // The next Tamo_GetResult / Tamo_OrvoGetResult writes these bytes (at most 200).
    void scriptResultText(std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_resultTexts.push_back(std::move(bytes));
    }
    // Events that each download call sends before it returns.
    void scriptDownloadEvents(std::vector<ProgressEvent> events)
    {
        std::lock_guard lock(m_mutex);
        m_events = std::move(events);
    }
    // While held, download calls block after their events until released, or until the
    // port is closed (as a real download ends when its line goes).
    void holdDownloads(bool hold)
    {
        holdDownloadsOf(kFirmwareDownload, hold);
        holdDownloadsOf(kDisplayDownload, hold);
    }
    // The same for one of the two download functions only, by name.
    void holdDownloadsOf(const std::string& function, bool hold) { holdCalls(function, hold); }
    // While held, calls of Tamo_ModuleSend block until released, or until the port is
    // closed, which they then answer with VEYRA_ERR_NOT_OPEN (a module that never answers,
    // and the library giving up once its port is closed).
    void holdModuleSends(bool hold) { holdCalls(kModuleSend, hold); }
    // Download events come from a thread of the library's own instead of the calling one.
    void sendDownloadEventsFromOwnThread(bool ownThread)
    {
        std::lock_guard lock(m_mutex);
        m_eventsFromOwnThread = ownThread;
    }
    [[nodiscard]] int downloadsRunning()
    {
        std::lock_guard lock(m_mutex);
        return m_downloadsRunning;
    }

    [[nodiscard]] std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    [[nodiscard]] std::vector<std::string> callNames()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> names;
        for (const Call& c : m_calls)
            names.push_back(c.name);
        return names;
    }

    // Fires the callbacks as the library would on a report.
    void fireModuleReport(const std::string& text, int length)
    {
        if (auto cb = moduleCallBack())
            cb(text.c_str(), length);
    }
    void fireOrvoReport(const std::string& text, int length)
    {
        if (auto cb = orvoCallBack())
            cb(text.c_str(), length);
    }
    void fireFactoryReport(int workMode, int flags, int unit, const char* net, const char* tare,
                           const char* gross, int tempAd, int net10, int zeroAd, int adFilter, int rawAd)
    {
        if (auto cb = factoryCallBack())
            cb(workMode, flags, unit, 0, net, tare, gross, tempAd, net10, zeroAd, adFilter, rawAd);
    }

    [[nodiscard]] TModuleCallBack moduleCallBack()
    {
        std::lock_guard lock(m_mutex);
        return m_module;
    }
    [[nodiscard]] TOrvoCallBack orvoCallBack()
    {
        std::lock_guard lock(m_mutex);
        return m_orvo;
    }
    [[nodiscard]] TFactoryCallBack factoryCallBack()
    {
        std::lock_guard lock(m_mutex);
        return m_factory;
    }

    // ---- used by the exported functions ----
    int record(Call call)
    {
        std::function<void(const Call&)> look;
        {
            std::lock_guard lock(m_mutex);
            look = m_onCall;
        }
        if (look)
            look(call);
        std::lock_guard lock(m_mutex);
        const std::string name = call.name;
        m_calls.push_back(std::move(call));
        auto& queue = m_results[name];
        if (queue.empty())
            return VEYRA_OK;
        const int result = queue.front();
        queue.pop_front();
        return result;
    }
    void writeReply(std::uint32_t code, void* reply, int size)
    {
        std::lock_guard lock(m_mutex);
        auto& queue = m_replies[code];
        if (queue.empty() || !reply)
            return;
        const ScriptedReply scripted = std::move(queue.front());
        queue.pop_front();
        const std::size_t written = scripted.pastItsSize
                                        ? scripted.bytes.size()
                                        : std::min<std::size_t>(scripted.bytes.size(), std::size_t(size));
        if (written > 0) // an empty script has no bytes to copy (and no data pointer)
            std::memcpy(reply, scripted.bytes.data(), written);
    }
    void writeResultText(char* result)
    {
        std::lock_guard lock(m_mutex);
        if (m_resultTexts.empty() || !result)
            return;
        const std::vector<std::uint8_t> bytes = std::move(m_resultTexts.front());
        m_resultTexts.pop_front();
        if (!bytes.empty())
            std::memcpy(result, bytes.data(), std::min<std::size_t>(bytes.size(), VEYRA_RESULT_TEXT_SIZE));
    }
    void setModule(TModuleCallBack cb)
    {
        std::lock_guard lock(m_mutex);
        m_module = cb;
    }
    void setOrvo(TOrvoCallBack cb)
    {
        std::lock_guard lock(m_mutex);
        m_orvo = cb;
    }
    void setFactory(TFactoryCallBack cb)
    {
        std::lock_guard lock(m_mutex);
        m_factory = cb;
    }

    void runDownload(const std::string& function, TDownloadCallBack cb)
    {
        std::vector<ProgressEvent> events;
        bool ownThread = false;
        unsigned closesAtStart = 0;
        {
            std::lock_guard lock(m_mutex);
            events = m_events;
            ownThread = m_eventsFromOwnThread;
            closesAtStart = m_portCloses;
            ++m_downloadsRunning;
        }
        auto send = [&] {
            for (const ProgressEvent& e : events)
                if (cb)
                    cb(e.code, e.index, e.total);
        };
        if (ownThread)
            std::thread(send).join();
        else
            send();
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [&] { return !m_held.count(function) || m_portCloses != closesAtStart; });
        --m_downloadsRunning;
    }
    // A held call of `function` waits here; true when the port was closed meanwhile.
    bool waitWhileHeld(const std::string& function)
    {
        std::unique_lock lock(m_mutex);
        const unsigned closesAtStart = m_portCloses;
        m_released.wait(lock, [&] { return !m_held.count(function) || m_portCloses != closesAtStart; });
        return m_portCloses != closesAtStart;
    }
    void portClosed()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_portCloses;
        }
        m_released.notify_all();
    }

    static constexpr const char* kFirmwareDownload = "Tamo_DownloadProgramme";
    static constexpr const char* kDisplayDownload = "Tamo_DownloadLCDProgramme";
    static constexpr const char* kModuleSend = "Tamo_ModuleSend";

  private:
    void holdCalls(const std::string& function, bool hold)
    {
        {
            std::lock_guard lock(m_mutex);
            if (hold)
                m_held.insert(function);
            else
                m_held.erase(function);
        }
        m_released.notify_all();
    }

    struct ScriptedReply {
        std::vector<std::uint8_t> bytes;
        bool pastItsSize;
    };

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<Call> m_calls;
    std::map<std::string, std::deque<int>> m_results;
    std::map<std::uint32_t, std::deque<ScriptedReply>> m_replies;
    std::deque<std::vector<std::uint8_t>> m_resultTexts;
    std::vector<ProgressEvent> m_events;
    std::set<std::string> m_held;
    bool m_eventsFromOwnThread = false;
    unsigned m_portCloses = 0;
    int m_downloadsRunning = 0;
    std::function<void(const Call&)> m_onCall;
    TModuleCallBack m_module = nullptr;
    TOrvoCallBack m_orvo = nullptr;
    TFactoryCallBack m_factory = nullptr;
};

} // namespace veyradouble

extern "C" {
typedef veyradouble::Recorder* (*VeyraDouble_Instance_t)(void);
}
