#include "Session.h"

#include "Bytes.h"
#include "Payload.h"

#include <algorithm>
#if defined(__linux__)
#include <pthread.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <string>
#include <utility>

namespace veyra::sdk {

using namespace std::chrono;
using proto::Frame;
using proto::FrameType;

namespace {

// Reads wait this long so the reader notices a stop even if a wake-up were lost.
constexpr int kIdleReadMs = 200;
// After bytes came, the reader lets more gather this long before it reads again: a module
// sending thousands of reports a second then costs a few hundred wake-ups, not one each.
constexpr int kGatherMs = 2;
// A partial frame with the line quiet this long is given up (its length may be corrupt).
constexpr auto kPartialIdle = milliseconds(30);
// Reports may sit on the line ahead of an answer: allow a couple of report frames.
constexpr std::size_t kReportSlackBytes = 160;
// Reports kept while a callback itself waits for an answer; the oldest go first.
constexpr std::size_t kMaxQueuedReports = 4096;
// How long a request waits for the reader to discard the line after a time-out; a reader
// inside a slow callback is not waited for (matching still keeps stale answers out).
constexpr auto kDiscardWait = milliseconds(100);
// Subject and status of an answer, on top of its result bytes.
constexpr std::size_t kAnswerHeadBytes = 6;

Result statusResult(std::uint8_t status)
{
    switch (static_cast<proto::Status>(status)) {
    case proto::Status::Ok:
        return Result::Ok;
    case proto::Status::Refused:
        return Result::Refused;
    case proto::Status::Unknown:
        return Result::UnknownCommand;
    case proto::Status::BadArgument:
        return Result::BadArgument;
    case proto::Status::Busy:
        return Result::Busy;
    case proto::Status::Upgrading:
        return Result::UpgradeMode;
    case proto::Status::NotStable:
        return Result::NotStable;
    case proto::Status::ZeroRange:
        return Result::ZeroRange;
    case proto::Status::Protected:
        return Result::Protected;
    case proto::Status::OutOfRange:
        return Result::OutOfRange;
    }
    return Result::Framing;
}

bool shapeFits(const Budget& budget, std::size_t resultBytes)
{
    return budget.answerUpTo ? resultBytes <= budget.answerBytes : resultBytes == budget.answerBytes;
}

// Named so that a look at the process (or a test) can tell the reader apart.
void nameReaderThread()
{
#if defined(__linux__)
    ::pthread_setname_np(::pthread_self(), "veyra-reader");
#elif defined(_WIN32)
    // Looked up at run time: older Windows versions lack it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
        const auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
        if (set)
            set(::GetCurrentThread(), L"veyra-reader");
    }
#endif
}

int remainingMs(steady_clock::time_point deadline)
{
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

} // namespace

Session::Session(std::unique_ptr<port::SerialPort> port, int rate, std::shared_ptr<Shared> shared)
    : m_port(std::move(port)), m_rate(rate), m_shared(std::move(shared)), m_callbacks(m_shared->callbacks)
{
}

Session::~Session()
{
    // The reader holds the session until it has left readerMain(): by now it has, or this
    // is the last thing it does on its own thread.
    if (m_reader.joinable()) {
        if (onReaderThread())
            m_reader.detach();
        else
            m_reader.join();
    }
}

void Session::start()
{
    m_lastByte = steady_clock::now();
    // The thread owns a reference: a close that stops waiting for a reader inside a slow
    // callback, or the end of the program, cannot free the session under it.
    m_reader = std::thread([self = shared_from_this()] { self->readerMain(); });
}

bool Session::onReaderThread() const noexcept
{
    return m_readerId.load() == std::this_thread::get_id();
}

milliseconds Session::lineTime(std::size_t bytes) const noexcept
{
    const long long rate = std::max(1, m_rate.load());
    return milliseconds((static_cast<long long>(bytes) * 10'000 + rate - 1) / rate);
}

std::uint16_t Session::nextSeq() noexcept
{
    std::uint16_t seq = 0;
    while (seq == 0) // 0 is the number of reports
        seq = static_cast<std::uint16_t>(m_shared->lastSeq.fetch_add(1) + 1);
    return seq;
}

void Session::readerMain()
{
    m_readerId.store(std::this_thread::get_id());
    nameReaderThread();
    while (!m_stop.load()) {
        serveDiscard();
        if (!pumpOnce(m_decoder.hasPartial() ? 10 : kIdleReadMs))
            break;
        serveDiscard();
        deliverReports();
        if (m_bytesCame)
            m_port->pause(kGatherMs);
    }
    if (!m_stop.load())
        deliverReports(); // what came in before the line went away
    if (m_stop.load()) {
        std::lock_guard tx(m_txMutex);
        m_port->close();
    }
    {
        std::lock_guard lock(m_finishMutex);
        m_finished.store(true);
    }
    m_finishCv.notify_all();
}

bool Session::pumpOnce(int timeoutMs)
{
    std::uint8_t buf[4096];
    const auto r = m_port->read(buf, timeoutMs);
    m_bytesCame = r.status == port::PortStatus::Ok && r.count > 0;
    switch (r.status) {
    case port::PortStatus::Ok:
        m_lastByte = steady_clock::now();
        m_decoder.feed(std::span(buf, r.count));
        break;
    case port::PortStatus::Timeout:
        if (!m_decoder.hasPartial() || steady_clock::now() - m_lastByte < kPartialIdle)
            return !m_stop.load();
        while (m_decoder.hasPartial()) {
            m_decoder.abandonPartial();
            while (auto frame = m_decoder.next())
                routeFrame(std::move(*frame));
        }
        return !m_stop.load();
    case port::PortStatus::Woken:
        return !m_stop.load();
    default:
        markLost();
        return false;
    }
    while (auto frame = m_decoder.next())
        routeFrame(std::move(*frame));
    return !m_stop.load();
}

void Session::routeFrame(Frame&& frame)
{
    switch (frame.type) {
    case FrameType::Answer: {
        std::lock_guard lock(m_answerMutex);
        // Only the answer to the request now waiting is taken; late ones are dropped.
        if (m_waitSeq == 0 || frame.seq != m_waitSeq || m_answer)
            return;
        // One with the awaited number that names another request is not ours either. One
        // too short to name anything is taken, and fails as a framing error.
        const auto parsed = proto::parseAnswer(frame.payload);
        if (parsed && parsed->subject != m_waitSubject)
            return;
        m_answer = std::move(frame);
        m_answerCv.notify_all();
        return;
    }
    case FrameType::ModuleReport:
    case FrameType::OrvoReport:
    case FrameType::FactoryReport:
        if (m_reports.size() >= kMaxQueuedReports)
            m_reports.pop_front();
        m_reports.push_back(std::move(frame));
        return;
    default:
        return; // requests echoed back or unknown types: not ours
    }
}

void Session::deliverReports()
{
    // Popped before the call: a callback that waits for an answer appends to the queue.
    while (!m_reports.empty() && !m_stop.load()) {
        const Frame frame = std::move(m_reports.front());
        m_reports.pop_front();
        deliverReport(frame);
    }
}

void Session::deliverReport(const Frame& frame)
{
    if (frame.type == FrameType::FactoryReport) {
        const TFactoryCallBack cb = m_callbacks.factory.load();
        const auto report = proto::parseFactoryReport(frame.payload);
        if (!cb || !report)
            return;
        const auto& v = report->values;
        cb(v[0], v[1], v[2], v[3], report->net.c_str(), report->tare.c_str(), report->gross.c_str(), v[4],
           v[5], v[6], v[7], v[8]);
        return;
    }
    const auto cb =
        frame.type == FrameType::ModuleReport ? m_callbacks.module.load() : m_callbacks.orvo.load();
    if (!cb)
        return;
    // The text gets its terminating zero from std::string; the length excludes it.
    const std::string text(frame.payload.begin(), frame.payload.end());
    cb(text.c_str(), static_cast<int>(text.size()));
}

void Session::markLost()
{
    {
        std::lock_guard lock(m_answerMutex);
        m_lost.store(true);
    }
    m_answerCv.notify_all();
}

void Session::lockTx(std::unique_lock<std::mutex>& lock)
{
    if (!onReaderThread()) {
        lock.lock();
        return;
    }
    // A callback waiting here must keep reading: the holder may wait for its answer.
    while (!lock.try_lock()) {
        serveDiscard();
        if (!pumpOnce(5)) {
            lock.lock();
            return;
        }
    }
}

void Session::discardStale()
{
    if (onReaderThread()) {
        discardNow(); // inside a callback: nobody else reads now
        return;
    }
    m_discardAsked.store(true);
    m_port->wake();
    std::unique_lock lock(m_answerMutex);
    m_answerCv.wait_for(lock, kDiscardWait, [&] { return !m_discardAsked.load() || m_stop || m_lost; });
    m_discardAsked.store(false); // withdrawn if the reader did not get to it
}

void Session::serveDiscard()
{
    if (!m_discardAsked.load())
        return;
    {
        std::lock_guard lock(m_answerMutex);
        if (!m_discardAsked.load())
            return;
        discardNow();
        m_discardAsked.store(false);
    }
    m_answerCv.notify_all();
}

void Session::discardNow()
{
    m_decoder.clear();
    m_port->discardInput();
}

Result Session::awaitAnswer(std::uint16_t seq, steady_clock::time_point deadline,
                            std::optional<Frame>& answer)
{
    auto settle = [&](std::unique_lock<std::mutex>&) -> std::optional<Result> {
        if (m_answer) {
            answer = std::move(m_answer);
            return Result::Ok;
        }
        if (m_stop.load())
            return Result::NotOpen;
        if (m_lost.load())
            return Result::LinkLost;
        if (steady_clock::now() >= deadline)
            return Result::Timeout;
        return std::nullopt;
    };
    std::optional<Result> outcome;
    if (onReaderThread()) {
        // Called from a callback: nobody else reads, so read here until the answer comes.
        for (;;) {
            {
                std::unique_lock lock(m_answerMutex);
                if ((outcome = settle(lock)))
                    break;
            }
            // A stop or a lost line is reported by settle() on the next round.
            (void)pumpOnce(std::min(remainingMs(deadline), 20));
        }
    } else {
        std::unique_lock lock(m_answerMutex);
        m_answerCv.wait_until(lock, deadline, [&] { return m_answer || m_stop || m_lost; });
        outcome = settle(lock);
    }
    std::lock_guard lock(m_answerMutex);
    if (m_waitSeq == seq)
        m_waitSeq = 0;
    m_answer.reset();
    return *outcome;
}

Result Session::send(std::span<const std::uint8_t> requestPayload, steady_clock::time_point deadline,
                     std::optional<Frame>& answer)
{
    const std::uint16_t seq = nextSeq();
    const auto wire = proto::encodeFrame(FrameType::Request, seq, requestPayload);
    if (wire.empty())
        return Result::BadArgument;
    {
        std::lock_guard lock(m_answerMutex);
        m_waitSeq = seq; // before writing: a quick answer must find it set
        m_waitSubject = proto::subjectOf(requestPayload);
        m_answer.reset();
    }
    const auto written = m_port->writeAll(wire, std::max(remainingMs(deadline), 1));
    if (written == port::PortStatus::Ok)
        return awaitAnswer(seq, deadline, answer);
    std::lock_guard lock(m_answerMutex);
    m_waitSeq = 0;
    return written == port::PortStatus::Timeout ? Result::Timeout : Result::LinkLost;
}

Result Session::transact(std::span<const std::uint8_t> requestPayload, const Budget& budget,
                         std::vector<std::uint8_t>& result)
{
    std::unique_lock tx(m_txMutex, std::defer_lock);
    lockTx(tx);
    if (m_stop.load())
        return Result::NotOpen;
    if (m_lost.load())
        return Result::LinkLost;
    // A request that timed out may still be answered; so may any before it (a module that
    // was stopped answers its whole backlog). Start from an empty line.
    if (std::exchange(m_lineInDoubt, false))
        discardStale();
    const auto lineBytes = proto::frameSize(requestPayload.size()) +
                           proto::frameSize(kAnswerHeadBytes + budget.answerBytes) + kReportSlackBytes;
    const auto deadline = steady_clock::now() + budget.moduleTime + lineTime(lineBytes);
    std::optional<Frame> answer;
    const Result r = send(requestPayload, deadline, answer);
    m_lineInDoubt = r == Result::Timeout;
    if (r != Result::Ok)
        return r;
    const auto parsed = proto::parseAnswer(answer->payload);
    if (!parsed)
        return Result::Framing;
    const Result status = statusResult(parsed->status);
    if (status != Result::Ok)
        return status;
    // An answer of another length than the request's reply is not copied anywhere.
    if (!shapeFits(budget, parsed->result.size()))
        return Result::Framing;
    result.assign(parsed->result.begin(), parsed->result.end());
    return Result::Ok;
}

Result Session::changeRate(int rate)
{
    std::unique_lock tx(m_txMutex, std::defer_lock);
    lockTx(tx);
    if (m_stop.load())
        return Result::NotOpen;
    if (m_port->setRate(rate) != port::PortStatus::Ok)
        return Result::OpenFailed;
    m_rate.store(rate);
    return Result::Ok;
}

void Session::shutdown(milliseconds wait)
{
    {
        std::lock_guard lock(m_answerMutex);
        m_stop.store(true);
    }
    m_answerCv.notify_all();
    m_port->wake();
    if (onReaderThread()) {
        // Inside a callback: the reader is not reading now, so the line can close at once
        // (a reopen of the same port from the callback then works).
        std::unique_lock tx(m_txMutex, std::defer_lock);
        lockTx(tx);
        m_port->close();
        return;
    }
    if (!m_reader.joinable())
        return;
    std::unique_lock lock(m_finishMutex);
    m_finishCv.wait_for(lock, wait, [&] { return m_finished.load(); });
    lock.unlock();
    if (tryJoinReader()) {
        // A reader that ended because the line went away left the port open.
        std::lock_guard tx(m_txMutex);
        m_port->close();
    }
}

bool Session::tryJoinReader()
{
    if (!m_reader.joinable())
        return true;
    if (onReaderThread() || !m_finished.load())
        return false;
    m_reader.join();
    return true;
}

void Session::abandonReader()
{
    if (!tryJoinReader() && m_reader.joinable())
        m_reader.detach();
}

} // namespace veyra::sdk
