// The link session against a scripted module behind a fake port: answer matching, status
// codes, reports around answers, resynchronisation on a quiet line, loss and shutdown.
#include "Check.h"

#include "Bytes.h"
#include "Frame.h"
#include "Payload.h"
#include "Session.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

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
                      [&] { return !m_rx.empty() || m_woken || m_lost; });
        if (m_woken) {
            m_woken = false;
            return {port::PortStatus::Woken, 0};
        }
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
};

Bytes answer(std::uint8_t seq, std::uint8_t status, std::string_view result)
{
    Bytes payload{status};
    proto::putBytes(payload, proto::asBytes(result));
    return proto::encodeFrame(proto::FrameType::Answer, seq, payload);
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
    Callbacks callbacks;
    FakePort* port = nullptr;
    std::shared_ptr<Session> session;

    explicit Rig(Script script)
    {
        callbacks.module = seeModule;
        callbacks.orvo = seeOrvo;
        callbacks.factory = seeFactory;
        auto p = std::make_unique<FakePort>(std::move(script));
        port = p.get();
        session = std::make_shared<Session>(std::move(p), 115200, callbacks);
        session->start();
        std::lock_guard l(g_seenMutex);
        g_seen.clear();
    }
    ~Rig() { session->shutdown(2s); }

    Result send(std::string& result)
    {
        Bytes bytes;
        const auto r = session->transact(proto::requestPayload(proto::Op::GetResult), Budget{1, 199}, bytes);
        result.assign(bytes.begin(), bytes.end());
        return r;
    }
};

void testStatusCodes()
{
    struct Case {
        const char* name;
        std::function<Bytes(std::uint8_t seq)> reply;
        Result expected;
    };
    const Case cases[] = {
        {"ok", [](auto s) { return answer(s, 0, "x"); }, Result::Ok},
        {"refused", [](auto s) { return answer(s, 1, ""); }, Result::Refused},
        {"unknown", [](auto s) { return answer(s, 2, ""); }, Result::UnknownCommand},
        {"bad argument", [](auto s) { return answer(s, 3, ""); }, Result::BadArgument},
        {"busy", [](auto s) { return answer(s, 4, ""); }, Result::Busy},
        {"status out of range", [](auto s) { return answer(s, 9, ""); }, Result::Framing},
        {"empty answer", [](auto s) { return proto::encodeFrame(proto::FrameType::Answer, s, {}); },
         Result::Framing},
    };
    for (const auto& c : cases) {
        Rig rig([&](const proto::Frame& req) { return c.reply(req.seq); });
        std::string text;
        CHECK_CASE(c.name, rig.send(text) == c.expected);
    }
}

void testOnlyTheAwaitedAnswerIsTaken()
{
    // Stale and foreign answers, and a request echoed back, come first: all dropped.
    Rig rig([](const proto::Frame& req) {
        const auto s = req.seq;
        return cat({answer(static_cast<std::uint8_t>(s - 1), 0, "stale"),
                    answer(static_cast<std::uint8_t>(s + 1), 0, "ahead"),
                    proto::encodeFrame(proto::FrameType::Request, s, proto::asBytes("echo")),
                    answer(s, 0, "mine"), answer(s, 0, "duplicate")});
    });
    for (int i = 0; i < 300; ++i) { // across the wrap of the request counter
        std::string text;
        const auto r = rig.send(text);
        CHECK_CASE(std::to_string(i), r == Result::Ok && text == "mine");
    }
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
             answer(req.seq, 0, "r"), report(proto::FrameType::OrvoReport, "S,after")});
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
    Rig rig([](const proto::Frame& req) {
        return cat({Bytes{0xA5, 0x02, req.seq, 0x2C, 0x01}, answer(req.seq, 0, "found")});
    });
    std::string text;
    CHECK(rig.send(text) == Result::Ok && text == "found");
    // A length over the receiver's limit is dropped at once.
    Rig big([](const proto::Frame& req) {
        return cat({Bytes{0xA5, 0x02, req.seq, 0xA0, 0x0F}, answer(req.seq, 0, "quick")});
    });
    CHECK(big.send(text) == Result::Ok && text == "quick");
}

void testNoAnswerTimesOut()
{
    Rig rig([](const proto::Frame&) { return Bytes{}; });
    std::string text;
    CHECK(rig.send(text) == Result::Timeout);
    // A late answer to the timed-out request is not taken for the next one.
    std::uint8_t lastSeq = 0;
    Rig late([&](const proto::Frame& req) {
        Bytes out = lastSeq ? answer(lastSeq, 0, "late") : Bytes{};
        lastSeq = req.seq;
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

} // namespace

int main()
{
    testStatusCodes();
    testOnlyTheAwaitedAnswerIsTaken();
    testReportsAroundAnswerDelivered();
    testResyncOnQuietLine();
    testNoAnswerTimesOut();
    testLossAndShutdown();
    return veyra::test::finish("test_session");
}
