// The link session against a scripted module behind a fake port: answer matching by number
// and subject, answer shapes, the line discarded after a time-out, status codes, reports
// around answers, resynchronisation on a quiet line, loss and shutdown.
#include "Check.h"

#include "Bytes.h"
#include "Frame.h"
#include "Payload.h"
#include "Session.h"
#include "uDefineCmd.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

using namespace veyra;
using namespace veyra::sdk;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What the scripted module sends back for one request frame.
using Script = std::function<Bytes(const proto::Frame& request)>;

class FakePort final : public port::SerialPort {
  public:
    explicit FakePort(Script script) : m_script(std::move(script)) {}

    port::PortStatus open(const std::string&, int) override { return port::PortStatus::Ok; }
    void close() override {}
    port::PortStatus setRate(int) override { return port::PortStatus::Ok; }

    port::PortStatus writeAll(std::span<const std::uint8_t> bytes, int) override
    {
        m_decoder.feed(bytes);
        while (auto frame = m_decoder.next())
            push(m_script(*frame));
        return port::PortStatus::Ok;
    }

    port::ReadResult read(std::span<std::uint8_t> into, int timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return (!m_rx.empty() && !m_held) || m_woken || m_lost; });
        if (m_woken) {
            m_woken = false;
            m_held = false;
            return {port::PortStatus::Woken, 0};
        }
        if (m_held)
            return {port::PortStatus::Timeout, 0};
        if (m_rx.empty())
            return {m_lost ? port::PortStatus::LinkLost : port::PortStatus::Timeout, 0};
        std::size_t n = 0;
        while (n < into.size() && !m_rx.empty()) {
            into[n++] = m_rx.front();
            m_rx.pop_front();
        }
        return {port::PortStatus::Ok, n};
    }

    void wake() override
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }

    void pause(int ms) override
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_woken || m_lost; });
    }

    void discardInput() override
    {
        std::lock_guard lock(m_mutex);
        m_rx.clear();
        ++m_discards;
    }

    // Bytes pushed from now on wait in the line unread, as if the reader were busy, until
    // the next wake-up.
    void holdUntilWoken()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }

    int discards()
    {
        std::lock_guard lock(m_mutex);
        return m_discards;
    }

    void push(const Bytes& bytes)
    {
        std::lock_guard lock(m_mutex);
        m_rx.insert(m_rx.end(), bytes.begin(), bytes.end());
        m_cv.notify_all();
    }

    void hangUp()
    {
        std::lock_guard lock(m_mutex);
        m_lost = true;
        m_cv.notify_all();
    }

  private:
    Script m_script; // called on the writing thread only
    proto::FrameDecoder m_decoder;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::uint8_t> m_rx;
    bool m_woken = false;
    bool m_lost = false;
    bool m_held = false;
    int m_discards = 0;
};

Bytes answerAs(std::uint16_t seq, const proto::Subject& subject, std::uint8_t status, std::string_view result)
{
    return proto::encodeFrame(
        proto::FrameType::Answer, seq,
        proto::answerPayload(subject, static_cast<proto::Status>(status), proto::asBytes(result)));
}

// The answer a sound module gives: the request's number and subject.
Bytes answer(const proto::Frame& request, std::uint8_t status, std::string_view result)
{
    return answerAs(request.seq, proto::subjectOf(request.payload), status, result);
}

// The header of an answer frame announcing `length` payload bytes, and nothing behind it.
Bytes header(std::uint16_t seq, std::uint16_t length)
{
    return {0xA5,
            0x02,
            static_cast<std::uint8_t>(seq),
            static_cast<std::uint8_t>(seq >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

Bytes report(proto::FrameType type, std::string_view text)
{
    return proto::encodeFrame(type, 0, proto::asBytes(text));
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the report callbacks saw, in order.
std::mutex g_seenMutex;
std::vector<std::string> g_seen;

void VEYRA_CALL seeModule(const char* text, int)
{
    std::lock_guard l(g_seenMutex);
    g_seen.push_back(std::string("M:") + text);
}
void VEYRA_CALL seeOrvo(const char* text, int)
{
    std::lock_guard l(g_seenMutex);
    g_seen.push_back(std::string("O:") + text);
}
void VEYRA_CALL seeFactory(int mode, int, int, int, const char* net, const char*, const char*, int, int, int,
                           int, int)
{
    std::lock_guard l(g_seenMutex);
    g_seen.push_back("F:" + std::to_string(mode) + ":" + net);
}

std::vector<std::string> seen()
{
    std::lock_guard l(g_seenMutex);
    return g_seen;
}

struct Rig {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    FakePort* port = nullptr;
    std::shared_ptr<Session> session;

    explicit Rig(Script script, std::uint16_t lastSeq = 0)
    {
        shared->callbacks.module = seeModule;
        shared->callbacks.orvo = seeOrvo;
        shared->callbacks.factory = seeFactory;
        shared->lastSeq = lastSeq;
        auto p = std::make_unique<FakePort>(std::move(script));
        port = p.get();
        session = std::make_shared<Session>(std::move(p), 115200, shared);
        session->start();
        std::lock_guard l(g_seenMutex);
        g_seen.clear();
    }
    ~Rig() { session->shutdown(2s); }

    // A result-text request (up to 199 bytes back).
    Result send(std::string& result)
    {
        Bytes bytes;
        const auto r =
            session->transact(proto::requestPayload(proto::Op::GetResult), Budget{1, 199, true}, bytes);
        result.assign(bytes.begin(), bytes.end());
        return r;
    }
};

void testStatusCodes()
{
    struct Case {
        const char* name;
        std::function<Bytes(const proto::Frame& request)> reply;
        Result expected;
    };
    const Case cases[] = {
        {"ok", [](auto& r) { return answer(r, 0, "x"); }, Result::Ok},
        {"refused", [](auto& r) { return answer(r, 1, ""); }, Result::Refused},
        {"unknown", [](auto& r) { return answer(r, 2, ""); }, Result::UnknownCommand},
        {"bad argument", [](auto& r) { return answer(r, 3, ""); }, Result::BadArgument},
        {"busy", [](auto& r) { return answer(r, 4, ""); }, Result::Busy},
        {"in upgrade mode", [](auto& r) { return answer(r, 5, ""); }, Result::UpgradeMode},
        {"not stable", [](auto& r) { return answer(r, 6, ""); }, Result::NotStable},
        {"outside the zero range", [](auto& r) { return answer(r, 7, ""); }, Result::ZeroRange},
        {"protected", [](auto& r) { return answer(r, 8, ""); }, Result::Protected},
        {"out of range", [](auto& r) { return answer(r, 9, ""); }, Result::OutOfRange},
        {"status out of range", [](auto& r) { return answer(r, 10, ""); }, Result::Framing},
        {"empty answer", [](auto& r) { return proto::encodeFrame(proto::FrameType::Answer, r.seq, {}); },
         Result::Framing},
        {"subject without status",
         [](auto& r) { return proto::encodeFrame(proto::FrameType::Answer, r.seq, Bytes{r.payload[0]}); },
         Result::Framing},
    };
    for (const auto& c : cases) {
        Rig rig([&](const proto::Frame& req) { return c.reply(req); });
        std::string text;
        CHECK_CASE(c.name, rig.send(text) == c.expected);
    }
}

void testOnlyTheAwaitedAnswerIsTaken()
{
    // Stale and foreign answers, and a request echoed back, come first: all dropped.
    std::atomic<bool> zeroUsed{false};
    Rig rig(
        [&](const proto::Frame& req) {
            const auto s = req.seq;
            const auto subject = proto::subjectOf(req.payload);
            zeroUsed = zeroUsed || s == 0;
            return cat({answerAs(static_cast<std::uint16_t>(s - 1), subject, 0, "stale"),
                        answerAs(static_cast<std::uint16_t>(s + 1), subject, 0, "ahead"),
                        answerAs(static_cast<std::uint16_t>(s ^ 0x100), subject, 0, "low byte alike"),
                        proto::encodeFrame(proto::FrameType::Request, s, proto::asBytes("echo")),
                        answer(req, 0, "mine"), answer(req, 0, "duplicate")});
        },
        65400);
    for (int i = 0; i < 300; ++i) { // across the wrap of the request counter
        std::string text;
        const auto r = rig.send(text);
        CHECK_CASE(std::to_string(i), r == Result::Ok && text == "mine");
    }
    CHECK(!zeroUsed); // 0 is the number of reports
}

const Bytes kVersion = [] {
    Bytes v(CMD_REPLY_SIZE_VERSION, 0);
    const std::string_view text = "KIV-M2 FW 2.3.7";
    std::copy(text.begin(), text.end(), v.begin());
    return v;
}();

// An answer with the awaited number but another subject answers some other request (a
// module's backlog after a stop): dropped, whatever it holds.
void testSubjectMustMatch()
{
    const proto::Subject status{static_cast<std::uint8_t>(proto::Op::ModuleCmd), CMD_READ_STATUS};
    const proto::Subject text{static_cast<std::uint8_t>(proto::Op::GetResult), 0};
    const std::string statusBytes(CMD_REPLY_SIZE_STATUS, '\x05');
    const std::string version(kVersion.begin(), kVersion.end());
    struct Case {
        const char* name;
        proto::Subject wrong;
        std::string wrongResult;
        bool rightFollows;
        Result expected;
    };
    const Case cases[] = {
        {"another command's answer first", status, statusBytes, true, Result::Ok},
        {"another op's answer first", text, "N,S,,kg,1,0,1", true, Result::Ok},
        {"another command's answer of the same length", status, version, true, Result::Ok},
        {"only another command's answer", status, statusBytes, false, Result::Timeout},
        {"only another command's answer of the same length", status, version, false, Result::Timeout},
        {"only another op's answer", text, "x", false, Result::Timeout},
    };
    for (const auto& c : cases) {
        Rig rig([&](const proto::Frame& req) {
            Bytes out = answerAs(req.seq, c.wrong, 0, c.wrongResult);
            if (c.rightFollows)
                out = cat({out, answer(req, 0, version)});
            return out;
        });
        Bytes reply(3, 0xCC);
        const auto r = rig.session->transact(proto::moduleCmdPayload(CMD_READ_VERSION, 0, {}),
                                             Budget{9, CMD_REPLY_SIZE_VERSION, false}, reply);
        CHECK_CASE(c.name, r == c.expected);
        CHECK_CASE(c.name, reply == (r == Result::Ok ? kVersion : Bytes(3, 0xCC)));
    }
}

// An ok answer whose length does not fit the request is an error; the caller's area is
// left as it was. So is it after any refusal.
void testAnswerShape()
{
    struct Case {
        const char* name;
        Bytes request;
        Budget budget;
        std::uint8_t status;
        std::size_t resultBytes;
        Result expected;
    };
    const Bytes readStatus = proto::moduleCmdPayload(CMD_READ_STATUS, 0, {});
    const Bytes setWind = proto::moduleCmdPayload(CMD_SET_WIND_LEVEL, 1, {});
    const Bytes getResult = proto::requestPayload(proto::Op::GetResult);
    const Budget status{9, CMD_REPLY_SIZE_STATUS, false};
    const Case cases[] = {
        {"reply of its size", readStatus, status, 0, CMD_REPLY_SIZE_STATUS, Result::Ok},
        {"reply one short", readStatus, status, 0, CMD_REPLY_SIZE_STATUS - 1, Result::Framing},
        {"reply one long", readStatus, status, 0, CMD_REPLY_SIZE_STATUS + 1, Result::Framing},
        {"empty reply", readStatus, status, 0, 0, Result::Framing},
        {"refusal with bytes", readStatus, status, 1, CMD_REPLY_SIZE_STATUS, Result::Refused},
        {"bytes from a command without reply", setWind, Budget{9, 0, false}, 0, 1, Result::Framing},
        {"no bytes from a command without reply", setWind, Budget{9, 0, false}, 0, 0, Result::Ok},
        {"text of 199 bytes", getResult, Budget{1, 199, true}, 0, 199, Result::Ok},
        {"empty text", getResult, Budget{1, 199, true}, 0, 0, Result::Ok},
        {"text of 200 bytes", getResult, Budget{1, 199, true}, 0, 200, Result::Framing},
    };
    for (const auto& c : cases) {
        Rig rig(
            [&](const proto::Frame& req) { return answer(req, c.status, std::string(c.resultBytes, 'r')); });
        const Bytes before(7, 0xCC);
        Bytes result = before;
        CHECK_CASE(c.name, rig.session->transact(c.request, c.budget, result) == c.expected);
        const Bytes copied = c.expected == Result::Ok ? Bytes(c.resultBytes, 'r') : before;
        CHECK_CASE(c.name, result == copied);
    }
}

// After a time-out, what waits unread in the line is thrown away before the next request:
// even an answer that bears the next request's number and subject.
void testLineDiscardedAfterTimeout()
{
    std::atomic<bool> answering{false};
    Rig rig([&](const proto::Frame& req) { return answering ? answer(req, 0, "mine") : Bytes{}; });
    std::string text;
    CHECK(rig.send(text) == Result::Timeout);
    CHECK_EQ(rig.port->discards(), 0);
    rig.port->holdUntilWoken();
    const auto next = static_cast<std::uint16_t>(rig.shared->lastSeq.load() + 1);
    rig.port->push(answerAs(next, proto::subjectOf(proto::requestPayload(proto::Op::GetResult)), 0, "stale"));
    answering = true;
    CHECK(rig.send(text) == Result::Ok && text == "mine");
    CHECK_EQ(rig.port->discards(), 1);
    CHECK(rig.send(text) == Result::Ok && text == "mine");
    CHECK_EQ(rig.port->discards(), 1); // nothing in doubt after an answer
}

void testReportsAroundAnswerDelivered()
{
    proto::FactoryReport factory;
    factory.values[0] = 102;
    factory.net = "1.5";
    Rig rig([&](const proto::Frame& req) {
        return cat(
            {report(proto::FrameType::ModuleReport, "N,S,,kg,1,0,1"),
             proto::encodeFrame(proto::FrameType::FactoryReport, 0, proto::factoryReportPayload(factory)),
             answer(req, 0, "r"), report(proto::FrameType::OrvoReport, "S,after")});
    });
    std::string text;
    CHECK(rig.send(text) == Result::Ok);
    bool all = false;
    for (int i = 0; i < 500 && !all; ++i) {
        all = seen().size() >= 3;
        if (!all)
            std::this_thread::sleep_for(10ms);
    }
    CHECK(seen() == (std::vector<std::string>{"M:N,S,,kg,1,0,1", "F:102:1.5", "O:S,after"}));
}

void testResyncOnQuietLine()
{
    // A header with a plausible length (300) but nothing behind it: the answer that follows
    // is only found once the line has been quiet long enough to give the header up.
    Rig rig([](const proto::Frame& req) { return cat({header(req.seq, 0x012C), answer(req, 0, "found")}); });
    std::string text;
    CHECK(rig.send(text) == Result::Ok && text == "found");
    // A length over the receiver's limit is dropped at once.
    Rig big([](const proto::Frame& req) { return cat({header(req.seq, 0x0FA0), answer(req, 0, "quick")}); });
    CHECK(big.send(text) == Result::Ok && text == "quick");
}

void testNoAnswerTimesOut()
{
    Rig rig([](const proto::Frame&) { return Bytes{}; });
    std::string text;
    CHECK(rig.send(text) == Result::Timeout);
    // A late answer to the timed-out request is not taken for the next one.
    std::optional<proto::Frame> last;
    Rig late([&](const proto::Frame& req) {
        Bytes out = last ? answer(*last, 0, "late") : Bytes{};
        last = req;
        return out;
    });
    CHECK(late.send(text) == Result::Timeout);
    CHECK(late.send(text) == Result::Timeout);
}

void testLossAndShutdown()
{
    Rig rig([](const proto::Frame&) { return Bytes{}; });
    auto pending = std::async(std::launch::async, [&] {
        std::string text;
        return rig.send(text);
    });
    std::this_thread::sleep_for(50ms); // let the request go out; the result holds either way
    rig.port->hangUp();
    CHECK(pending.get() == Result::LinkLost);
    std::string text;
    CHECK(rig.send(text) == Result::LinkLost);
    CHECK(rig.session->linkLost());

    Rig closing([](const proto::Frame&) { return Bytes{}; });
    auto waiting = std::async(std::launch::async, [&] {
        std::string t;
        return closing.send(t);
    });
    std::this_thread::sleep_for(50ms);
    closing.session->shutdown(2s);
    const auto r = waiting.get();
    CHECK(r == Result::NotOpen);
    CHECK(closing.send(text) == Result::NotOpen);
}

// --- the reader thread and the session's lifetime ---
std::atomic<bool> g_inCallback{false};
std::atomic<bool> g_releaseCallback{false};
std::shared_ptr<Session> g_closedFromCallback;

// Blocks the reader inside the callback until released.
void VEYRA_CALL slowCallback(const char*, int)
{
    g_inCallback = true;
    while (!g_releaseCallback)
        std::this_thread::sleep_for(5ms);
}

// Closes the session from the reader thread and drops the last outside reference there.
void VEYRA_CALL closingCallback(const char*, int)
{
    if (auto session = std::exchange(g_closedFromCallback, nullptr))
        session->shutdown(2s);
    g_inCallback = true;
}

template <typename Pred> bool waitUntil(Pred pred)
{
    for (int i = 0; i < 1000 && !pred(); ++i)
        std::this_thread::sleep_for(10ms);
    return pred();
}

std::shared_ptr<Session> startSession(TModuleCallBack callback, FakePort*& port)
{
    auto shared = std::make_shared<Shared>();
    shared->callbacks.module = callback;
    auto p = std::make_unique<FakePort>([](const proto::Frame&) { return Bytes{}; });
    port = p.get();
    auto session = std::make_shared<Session>(std::move(p), 115200, shared);
    session->start();
    return session;
}

void testSessionOutlivesItsOwners()
{
    // A close that stops waiting for a reader inside a slow callback, then every owner lets
    // go: the session must stay until the reader is out of the callback and has ended.
    g_inCallback = false;
    g_releaseCallback = false;
    FakePort* port = nullptr;
    auto session = startSession(slowCallback, port);
    std::weak_ptr<Session> weak = session;
    port->push(report(proto::FrameType::ModuleReport, "N,S,,kg,1,0,1"));
    CHECK(waitUntil([] { return g_inCallback.load(); }));
    session->shutdown(50ms);
    CHECK(!session->tryJoinReader()); // still inside the callback
    session.reset();
    std::this_thread::sleep_for(100ms);
    CHECK(!weak.expired());
    g_releaseCallback = true;
    CHECK(waitUntil([&] { return weak.expired(); }));

    // Closed from the reader's own callback, which also drops the last outside reference:
    // no join of itself, no wait on itself; freed once the reader has ended.
    g_inCallback = false;
    session = startSession(closingCallback, port);
    weak = session;
    g_closedFromCallback = std::move(session);
    port->push(report(proto::FrameType::ModuleReport, "N,S,,kg,1,0,1"));
    CHECK(waitUntil([] { return g_inCallback.load(); }));
    CHECK(waitUntil([&] { return weak.expired(); }));
}

} // namespace

int main()
{
    testStatusCodes();
    testOnlyTheAwaitedAnswerIsTaken();
    testSubjectMustMatch();
    testAnswerShape();
    testLineDiscardedAfterTimeout();
    testReportsAroundAnswerDelivered();
    testResyncOnQuietLine();
    testNoAnswerTimesOut();
    testLossAndShutdown();
    testSessionOutlivesItsOwners();
    return veyra::test::finish("test_session");
}
