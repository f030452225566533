// The module's side of the serial link: decodes request frames, lets the module answer
// them, sends live reports at the report rate, paces everything through the line and
// applies the fault options. No I/O: bytes in, bytes out, time passed in by the caller.
#pragma once

#include "Frame.h"
#include "Line.h"
#include "Module.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kivsim {

struct EngineOptions {
    int baud = 115200;
    bool paced = true;
    double corrupt = 0.0;       // probability per output byte of flipping bits in it
    double drop = 0.0;          // probability per output byte of losing it
    long long stallAfter = -1;  // frames answered before the module falls silent; -1 never
    long long unplugAfter = -1; // frames answered before the line goes away; -1 never
    std::size_t backlog = 0;    // answers kept for replayBacklog()
    double reportHz = 0.0;      // fixed report rate; 0 = the module's own rate
    bool reportMax = false;     // reports back to back, as fast as the line allows
    bool reportCounter = false;
    // A last field with the time the report's last byte leaves, in microseconds of the
    // machine's monotonic clock, for latency measurements on the host's side.
    bool reportStamp = false;
    double clockOrigin = 0.0; // monotonic clock, in seconds, at engine time 0
    std::uint32_t seed = 1;
};

struct EngineStats {
    std::uint64_t framesReceived = 0;
    std::uint64_t answersSent = 0;
    std::uint64_t reportsSent = 0;
    std::uint64_t bytesDropped = 0;
    std::uint64_t bytesCorrupted = 0;
    std::uint64_t answersReplayed = 0;
};

class Engine {
  public:
    Engine(Module& module, const EngineOptions& options);

    void receive(std::span<const std::uint8_t> bytes, double now);
    // Advances the module to `now`, releases delayed answers and sends due reports.
    void update(double now);
    // Bytes whose transmission has ended by `now`, after the fault options.
    void takeOutput(double now, std::vector<std::uint8_t>& out);
    // Absolute time by which update()/takeOutput() should run again.
    [[nodiscard]] double nextWakeup(double now) const;

    // Receives one line per request and answer (for --trace).
    void setTrace(std::function<void(const std::string&)> sink) { m_trace = std::move(sink); }

    // The host closed the port: nothing is heard any more and a half frame is forgotten.
    void lineLost();

    // Sends the last `backlog` answers again, ahead of anything new: the stale answers a
    // module that was stopped for that many of the host's time-outs would still give.
    // Returns how many were queued.
    std::size_t replayBacklog(double now);

    [[nodiscard]] bool stalled() const noexcept { return m_stalled; }
    [[nodiscard]] bool unplugRequested() const noexcept { return m_unplug; }
    [[nodiscard]] int baud() const noexcept { return m_line.baud(); }
    [[nodiscard]] const EngineStats& stats() const noexcept { return m_stats; }
    [[nodiscard]] Module& module() noexcept { return m_module; }

  private:
    struct DelayedAnswer {
        double due;
        std::vector<std::uint8_t> frame;
        int baudAfter;
    };

    void handleFrame(const veyra::proto::Frame& frame, double now);
    [[nodiscard]] Reply dispatch(std::uint8_t op, std::span<const std::uint8_t> args);
    [[nodiscard]] Reply dispatchUpgrade(std::uint8_t op, std::span<const std::uint8_t> args);
    void advanceModel(double now);
    void pumpInput(double now);
    void followRate();
    void sendReportIfDue(double now);
    std::size_t pushReport(ReportKind kind, double now);
    [[nodiscard]] std::vector<std::uint8_t> reportFrame(ReportKind kind, double now);
    [[nodiscard]] std::vector<std::uint8_t> textReportFrame(ReportKind kind, std::string text,
                                                            double now) const;
    [[nodiscard]] double reportPeriod() const;
    void applyFaults(std::vector<std::uint8_t>& bytes, std::size_t from);

    Module& m_module;
    EngineOptions m_options;
    Line m_line; // module -> host
    Line m_rx;   // host -> module: a request counts once its last byte has arrived
    veyra::proto::FrameDecoder m_decoder;
    std::vector<DelayedAnswer> m_delayed;
    std::deque<std::vector<std::uint8_t>> m_sentAnswers; // the last `backlog` answers
    std::function<void(const std::string&)> m_trace;
    std::mt19937 m_rng;
    EngineStats m_stats;
    double m_modelTime = 0.0;
    double m_lastInput = 0.0;
    double m_nextReport = 0.0;
    std::uint32_t m_reportCounter = 0;
    bool m_stalled = false;
    bool m_unplug = false;
};

} // namespace kivsim
