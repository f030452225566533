// One open serial link to the module: the reader thread, the one-at-a-time request/answer
// exchange and the delivery of live reports to the registered callbacks.
#pragma once

#include "Frame.h"
#include "Payload.h"
#include "Result.h"
#include "SerialPort.h"
#include "VeyraLib.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace veyra::sdk {

// Callbacks registered by the tool; read afresh for every report.
struct Callbacks {
    std::atomic<TModuleCallBack> module{nullptr};
    std::atomic<TOrvoCallBack> orvo{nullptr};
    std::atomic<TFactoryCallBack> factory{nullptr};
};

// What every session of the library uses: the callbacks and the request counter. The
// counter runs on from one session to the next, so an answer still on its way from before a
// close cannot match a request after the reopen.
struct Shared {
    Callbacks callbacks;
    std::atomic<std::uint16_t> lastSeq{0};
};

// How long to wait for an answer: a fixed allowance for the module plus the time the
// request and the largest answer need on the line at the current rate. The answer's shape:
// an ok answer carries exactly answerBytes result bytes, or at most that many when
// answerUpTo is set; any other length is a framing error.
struct Budget {
    std::size_t requestBytes = 0;
    std::size_t answerBytes = 0;
    bool answerUpTo = false;
    std::chrono::milliseconds moduleTime{300};
};

// No answer or report is longer than this (the longest answer holds 200 bytes): anything
// longer is garbage, which keeps a corrupted length from holding up the line for long.
inline constexpr std::size_t kMaxIncomingPayload = 512;

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::unique_ptr<port::SerialPort> port, int rate, std::shared_ptr<Shared> shared);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the reader thread, which keeps the session alive until it ends. Call once,
    // right after construction; call shutdown() before letting the session go.
    void start();

    // Sends one request and waits for its answer: the answer with the request's sequence
    // number that names the request's op (and command code). On Ok, `result` holds the
    // answer's result bytes; a module status other than ok maps to its result code, and
    // `result` is left alone. After a time-out, what waits in the line is discarded before
    // the next request goes out.
    [[nodiscard]] Result transact(std::span<const std::uint8_t> requestPayload, const Budget& budget,
                                  std::vector<std::uint8_t>& result);

    // Stops the reader and closes the line; waits up to `wait` for the reader to end
    // unless called from the reader itself (a callback). A reader still inside a callback
    // after that ends by itself, holding the session until then. Safe from any thread,
    // repeatable.
    void shutdown(std::chrono::milliseconds wait);
    // The reader has ended; joins it (never from the reader itself). True when joined
    // or there was nothing to join.
    [[nodiscard]] bool tryJoinReader();
    // For process exit: join a finished reader, let an unfinished one go (it owns the
    // session and the shared state it uses).
    void abandonReader();

    [[nodiscard]] bool linkLost() const noexcept { return m_lost.load(); }
    [[nodiscard]] bool onReaderThread() const noexcept;
    [[nodiscard]] int rate() const noexcept { return m_rate.load(); }
    // Follows a rate change of the module (its answer came at the old rate).
    [[nodiscard]] Result changeRate(int rate);
    // Time a number of bytes takes on the line at the current rate, rounded up.
    [[nodiscard]] std::chrono::milliseconds lineTime(std::size_t bytes) const noexcept;

  private:
    void readerMain();
    // Reads once (up to timeoutMs) and routes complete frames; false when the link is gone
    // or the session is stopping.
    bool pumpOnce(int timeoutMs);
    void routeFrame(proto::Frame&& frame);
    void deliverReports();
    void deliverReport(const proto::Frame& frame);
    void markLost();
    void lockTx(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] Result awaitAnswer(std::uint16_t seq, std::chrono::steady_clock::time_point deadline,
                                     std::optional<proto::Frame>& answer);
    [[nodiscard]] Result send(std::span<const std::uint8_t> requestPayload,
                              std::chrono::steady_clock::time_point deadline,
                              std::optional<proto::Frame>& answer);
    [[nodiscard]] std::uint16_t nextSeq() noexcept;
    // Drops what waits in the line and in the decoder (done by the reader, asked for here).
    void discardStale();
    void serveDiscard();
    void discardNow();

    std::unique_ptr<port::SerialPort> m_port;
    std::atomic<int> m_rate;
    std::shared_ptr<Shared> m_shared;
    Callbacks& m_callbacks; // in m_shared
    std::thread m_reader;
    std::atomic<std::thread::id> m_readerId{};

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_finishMutex;
    std::condition_variable m_finishCv;
    std::atomic<bool> m_lost{false};

    std::mutex m_txMutex;       // one exchange on the wire at a time; guards closing the port too
    bool m_lineInDoubt = false; // under m_txMutex: the last request timed out

    std::mutex m_answerMutex; // guards the fields below
    std::condition_variable m_answerCv;
    std::uint16_t m_waitSeq = 0; // 0: no exchange waiting
    proto::Subject m_waitSubject;
    std::optional<proto::Frame> m_answer;
    std::atomic<bool> m_discardAsked{false};

    // Touched by the reader thread only.
    proto::FrameDecoder m_decoder{kMaxIncomingPayload};
    std::deque<proto::Frame> m_reports;
    std::chrono::steady_clock::time_point m_lastByte;
    bool m_bytesCame = false; // by the reader's last read
};

} // namespace veyra::sdk
