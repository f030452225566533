/*
 * Turns host bytes into module calls and module results into timed bytes. Input passes through
 * m_rx, which models the time on the wire, to the decoder; handleFrame() dispatches each request
 * and queues the answer on m_line, directly or through m_delayed. update() drives all timed work
 * and adds reports, takeOutput() hands over the bytes that are due and applies line faults, and
 * nextWakeup() tells the caller when to come back. All times passed in must come from one clock
 * that does not run backwards.
 */
#include "Engine.h"

#include "Payload.h"

#include <algorithm>
#include <cstdio>

namespace kivsim {

namespace proto = veyra::proto;

namespace {
// A partial frame older than this is given up, so a corrupted length cannot block the
// decoder until more bytes come.
constexpr double kPartialTimeout = 0.05;
// Reports are queued when the line has at most this much left to send, so that with
// back-to-back reports the line never idles while answers still wait little.
constexpr double kReportLookahead = 0.003;
// Longest wait nextWakeup() asks for, so the model keeps advancing even with nothing on the line.
constexpr double kIdleTick = 0.05;

Reply failWith(proto::Status status)
{
    Reply reply;
    reply.status = status;
    return reply;
}
} // namespace

// Both directions start at the same rate. The seed fixes the sequence of random draws, so the same
// bytes meet the same faults again.
Engine::Engine(Module& module, const EngineOptions& options)
    : m_module(module), m_options(options), m_line(options.baud, options.paced),
      m_rx(options.baud, options.paced), m_rng(options.seed)
{
}

// Bytes already due are handled within this call; the others wait in m_rx for update(). The 0
// given to push() means no rate change.
void Engine::receive(std::span<const std::uint8_t> bytes, double now)
{
    if (bytes.empty())
        return;
    // The host's writes land in the pty at once; on a real line they take their time.
    m_rx.push(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, now);
    pumpInput(now);
}

void Engine::pumpInput(double now)
{
    std::vector<std::uint8_t> arrived;
    m_rx.take(now, arrived);
    if (arrived.empty())
        return;
    // Set only when bytes did arrive, because the age of a partial frame is measured from here.
    m_lastInput = now;
    m_decoder.feed(arrived);
    while (auto frame = m_decoder.next())
        handleFrame(*frame, now);
}

// m_line holds the rate in force and m_rx copies it. Called before update() reads input and after
// takeOutput() has sent bytes, since a sent answer can carry a rate change.
void Engine::followRate()
{
    // The host changes its rate once it has the answer; so does the receiving side here.
    if (m_rx.baud() != m_line.baud())
        m_rx.setBaud(m_line.baud());
}

void Engine::handleFrame(const proto::Frame& frame, double now)
{
    ++m_stats.framesReceived;
    const auto count = static_cast<long long>(m_stats.framesReceived);
    // With a limit of 3, frames 1 to 3 are served and frame 4 sets the flag; 0 hits the first
    // frame and -1 turns this off. Every decoded frame counts, requests or not.
    if (m_options.unplugAfter >= 0 && count > m_options.unplugAfter)
        m_unplug = true;
    if (m_options.stallAfter >= 0 && count > m_options.stallAfter)
        m_stalled = true;
    // Tested after the flags are set, so the frame that triggers a fault already goes unanswered.
    if (m_stalled || m_unplug || frame.type != proto::FrameType::Request) {
        if (m_trace)
            m_trace("frame " + std::to_string(count) + " ignored" +
                    (m_unplug    ? " (unplugging)"
                     : m_stalled ? " (stalled)"
                                 : ""));
        return;
    }
    advanceModel(now); // the answer reflects the module as it is at this moment
    const auto request = proto::parseRequest(frame.payload);
    // A payload that cannot be parsed still gets an answer, with status Unknown.
    const Reply reply = request ? dispatch(request->op, request->args) : failWith(proto::Status::Unknown);
    if (m_trace) {
        // A module command names its code, so a trace tells which read or setting came.
        const proto::Subject subject = proto::subjectOf(frame.payload);
        char code[24] = "";
        if (subject.code != 0)
            std::snprintf(code, sizeof code, " code 0x%08X", static_cast<unsigned>(subject.code));
        char line[128];
        std::snprintf(line, sizeof line, "t=%.3f seq %u op 0x%02X%s (%zu bytes) -> status %u%s", now,
                      frame.seq, request ? request->op : 0u, code, frame.payload.size(),
                      static_cast<unsigned>(reply.status), reply.newBaud ? " (rate change)" : "");
        m_trace(line);
    }
    // The answer names its request (op, command code), so the host can tell it apart from
    // answers to other requests that carry the same number.
    auto bytes =
        proto::encodeFrame(proto::FrameType::Answer, frame.seq,
                           proto::answerPayload(proto::subjectOf(frame.payload), reply.status, reply.result));
    ++m_stats.answersSent;
    if (m_options.backlog > 0) {
        // Copied here because `bytes` is moved away below. The oldest goes first: with a backlog
        // of 2, answers A, B and C leave B and C.
        m_sentAnswers.push_back(bytes);
        if (m_sentAnswers.size() > m_options.backlog)
            m_sentAnswers.pop_front();
    }
    // A delay of 0.5 s at time 10.0 makes the answer due at 10.5. Its rate change travels with it
    // and does not take effect earlier.
    if (reply.delaySeconds > 0.0)
        m_delayed.push_back({now + reply.delaySeconds, std::move(bytes), reply.newBaud});
    else
        m_line.push(std::move(bytes), reply.newBaud, now);
}

Reply Engine::dispatch(std::uint8_t op, std::span<const std::uint8_t> args)
{
    using proto::Op;
    // Tested before the upgrading() check, so that an upgrade in progress can be continued or
    // aborted while other operations get Upgrading. This relies on the upgrade operations having
    // the highest codes.
    if (op >= static_cast<std::uint8_t>(Op::UpgradeEnter))
        return dispatchUpgrade(op, args);
    if (m_module.upgrading())
        return failWith(proto::Status::Upgrading);
    const bool noArgs = args.empty();
    // Empty when the arguments do not parse as one 32-bit integer. The cases below refuse that,
    // just as they refuse extra bytes after an operation without arguments.
    const auto value = proto::parseInt32Arg(args);
    switch (static_cast<Op>(op)) {
    case Op::SetAutoMode:
        return noArgs ? m_module.setAutoMode() : failWith(proto::Status::BadArgument);
    case Op::Zero:
        return noArgs ? m_module.zero() : failWith(proto::Status::BadArgument);
    case Op::Tare:
        return noArgs ? m_module.tare() : failWith(proto::Status::BadArgument);
    case Op::ExitTare:
        return noArgs ? m_module.exitTare() : failWith(proto::Status::BadArgument);
    case Op::PowOnZero:
        return noArgs ? m_module.powOnZero() : failWith(proto::Status::BadArgument);
    case Op::OrvoZero:
        return noArgs ? m_module.orvoZero() : failWith(proto::Status::BadArgument);
    case Op::OrvoTare:
        return noArgs ? m_module.orvoTare() : failWith(proto::Status::BadArgument);
    case Op::GetResult:
        return noArgs ? m_module.getResult() : failWith(proto::Status::BadArgument);
    case Op::OrvoGetResult:
        return noArgs ? m_module.orvoGetResult() : failWith(proto::Status::BadArgument);
    case Op::PreTare:
        return value ? m_module.preTare(*value) : failWith(proto::Status::BadArgument);
    case Op::SendFre:
        return value ? m_module.sendFre(*value) : failWith(proto::Status::BadArgument);
    case Op::SetUnit:
        return value ? m_module.setUnit(*value) : failWith(proto::Status::BadArgument);
    case Op::ModuleCmd: {
        const auto cmd = proto::parseModuleCmd(args);
        return cmd ? m_module.command(cmd->code, cmd->value, cmd->data)
                   : failWith(proto::Status::BadArgument);
    }
    default:
        return failWith(proto::Status::Unknown);
    }
}

Reply Engine::dispatchUpgrade(std::uint8_t op, std::span<const std::uint8_t> args)
{
    using proto::Op;
    switch (static_cast<Op>(op)) {
    case Op::UpgradeEnter: {
        const auto enter = proto::parseUpgradeEnter(args);
        return enter ? m_module.upgradeEnter(enter->target, enter->size, enter->crc)
                     : failWith(proto::Status::BadArgument);
    }
    case Op::UpgradeData: {
        const auto data = proto::parseUpgradeData(args);
        return data ? m_module.upgradeData(data->offset, data->chunk) : failWith(proto::Status::BadArgument);
    }
    case Op::UpgradeFinish:
        return args.empty() ? m_module.upgradeFinish() : failWith(proto::Status::BadArgument);
    case Op::UpgradeAbort:
        return args.empty() ? m_module.upgradeAbort() : failWith(proto::Status::BadArgument);
    default:
        // The same unrecognised code gives Upgrading during an upgrade and Unknown otherwise, in
        // line with dispatch().
        return failWith(m_module.upgrading() ? proto::Status::Upgrading : proto::Status::Unknown);
    }
}

// Moves the model forward by the time since the last call: from 2.00 to 2.05 it advances 0.05 s. A
// repeated or earlier `now` changes nothing, so each frame and each update may call it.
void Engine::advanceModel(double now)
{
    if (now > m_modelTime) {
        m_module.advance(now - m_modelTime);
        m_modelTime = now;
    }
}

// The order matters: input is handled at the current rate, then delayed answers that are due are
// queued, and reports come last so that they line up behind those answers.
void Engine::update(double now)
{
    advanceModel(now);
    followRate();
    pumpInput(now);
    // Giving up a partial frame can release whole frames behind it and may leave another partial
    // one, so this repeats until none is left.
    while (m_decoder.hasPartial() && now - m_lastInput > kPartialTimeout) {
        m_decoder.abandonPartial();
        while (auto frame = m_decoder.next())
            handleFrame(*frame, now);
    }
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
        if (it->due <= now) {
            // Once stalled, a due answer is erased without being sent.
            if (!m_stalled)
                m_line.push(std::move(it->frame), it->baudAfter, now);
            it = m_delayed.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_stalled && !m_unplug)
        sendReportIfDue(now);
}

// Seconds between reports: 20 Hz gives 0.05. Zero means as fast as the line allows, a negative
// value means no reports. reportMax comes before reportHz, which comes before the module's own
// rate.
double Engine::reportPeriod() const
{
    if (m_options.reportMax)
        return 0.0;
    const double hz = m_options.reportHz > 0.0 ? m_options.reportHz : m_module.reportRateHz();
    return hz > 0.0 ? 1.0 / hz : -1.0;
}

std::size_t Engine::pushReport(ReportKind kind, double now)
{
    auto frame = reportFrame(kind, now);
    const std::size_t size = frame.size();
    m_line.push(std::move(frame), 0, now);
    ++m_stats.reportsSent;
    return size;
}

void Engine::sendReportIfDue(double now)
{
    const ReportKind kind = m_module.reportKind();
    const double period = reportPeriod();
    if (kind == ReportKind::None || period < 0.0) {
        // Keeps the due time at the present while reports are off, so that the first one goes out
        // without delay and without a burst when they come on.
        m_nextReport = now;
        return;
    }
    // A report waits for the line to be (nearly) free, so an answer never queues behind
    // more than one report; when the line cannot keep up, the line sets the rate.
    while (now >= m_nextReport && m_line.idleAt(now) - now <= kReportLookahead) {
        const std::size_t size = pushReport(kind, now);
        // Counts from the due time, not from `now`, so small delays do not add up. With a period
        // of 0.1 and a report due at 1.00, sending at 1.02 leaves the next at 1.10; sending at
        // 1.08 leaves only 0.02, under half a period, so the next moves to 1.18.
        m_nextReport += period;
        // Without pacing the line sets no limit, so the frame's size does: 40 bytes at 10000 bytes
        // per second put the next report 4 ms later.
        if (!m_options.paced && period == 0.0)
            m_nextReport = now + static_cast<double>(size) / m_line.bytesPerSecond();
        else if (period > 0.0 && m_nextReport - now < period / 2.0)
            m_nextReport = now + period; // fell behind: no burst to catch up
        if (!m_options.paced)
            break;
    }
}

std::vector<std::uint8_t> Engine::textReportFrame(ReportKind kind, std::string text, double now) const
{
    const auto type =
        kind == ReportKind::Orvo ? proto::FrameType::OrvoReport : proto::FrameType::ModuleReport;
    if (!m_options.reportStamp)
        return proto::encodeFrame(type, 0, proto::asBytes(text));
    // The stamp has a fixed width, so the frame's size, and with it the time its last
    // byte leaves behind what is queued, is known before the stamp is written.
    constexpr int kStampDigits = 16;
    const std::size_t size =
        proto::encodeFrame(type, 0, proto::asBytes(text + "," + std::string(kStampDigits, '0'))).size();
    // When the frame's last byte leaves: a line idle at 2.000 and 50 bytes at 10000 per second
    // give 2.005. Unpaced, the sending takes no time.
    const double leaves =
        m_line.idleAt(now) + (m_options.paced ? static_cast<double>(size) / m_line.bytesPerSecond() : 0.0);
    // Room for the comma, 16 digits and the terminator.
    char stamp[kStampDigits + 2];
    // Microseconds on the shared clock: 2.5 s with an origin of 1000 s gives ",0000001002500000".
    std::snprintf(stamp, sizeof stamp, ",%0*lld", kStampDigits,
                  static_cast<long long>((leaves + m_options.clockOrigin) * 1e6));
    return proto::encodeFrame(type, 0, proto::asBytes(text + stamp));
}

std::vector<std::uint8_t> Engine::reportFrame(ReportKind kind, double now)
{
    // Counts each report even when the number is not shown. A factory report carries it in a
    // numeric field, a text report as ",n" ahead of any stamp.
    ++m_reportCounter;
    const std::string counter = "," + std::to_string(m_reportCounter);
    switch (kind) {
    case ReportKind::Factory: {
        auto report = m_module.factoryReport();
        if (m_options.reportCounter)
            report.values[static_cast<std::size_t>(proto::FactoryField::Reserved)] =
                static_cast<std::int32_t>(m_reportCounter);
        return proto::encodeFrame(proto::FrameType::FactoryReport, 0, proto::factoryReportPayload(report));
    }
    case ReportKind::Orvo:
    case ReportKind::Module: {
        std::string text = kind == ReportKind::Orvo ? m_module.orvoReportText() : m_module.moduleReportText();
        if (m_options.reportCounter)
            text += counter;
        return textReportFrame(kind, std::move(text), now);
    }
    // sendReportIfDue() returns before this kind can get here.
    case ReportKind::None:
        break;
    }
    return {};
}

// Appends to `out`; `from` marks where the new bytes start, so what the caller already had is left
// alone. A stalled engine still takes bytes from the line, then throws them away.
void Engine::takeOutput(double now, std::vector<std::uint8_t>& out)
{
    const std::size_t from = out.size();
    m_line.take(now, out);
    followRate();
    if (m_stalled) {
        out.resize(from);
        return;
    }
    applyFaults(out, from);
}

void Engine::applyFaults(std::vector<std::uint8_t>& bytes, std::size_t from)
{
    if (m_options.corrupt <= 0.0 && m_options.drop <= 0.0)
        return;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // Starts at 1 because XOR with 0 would leave the byte unchanged yet count it as corrupted.
    std::uniform_int_distribution<int> mask(1, 255);
    // Works in place: `keep` never passes `i`, so no unread byte is overwritten. If B is dropped
    // from A B C, C moves into its place and the size becomes 2.
    std::size_t keep = from;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        // The test for a share above 0 comes first, so a fault that is off uses up no random
        // number. A dropped byte is not also corrupted.
        if (m_options.drop > 0.0 && chance(m_rng) < m_options.drop) {
            ++m_stats.bytesDropped;
            continue;
        }
        std::uint8_t b = bytes[i];
        if (m_options.corrupt > 0.0 && chance(m_rng) < m_options.corrupt) {
            b = static_cast<std::uint8_t>(b ^ mask(m_rng));
            ++m_stats.bytesCorrupted;
        }
        bytes[keep++] = b;
    }
    bytes.resize(keep);
}

// Mirrors the timed work of update() and takeOutput(); timed work added there needs its time here
// too, or it may wait for the idle tick.
double Engine::nextWakeup(double now) const
{
    double wake = now + kIdleTick;
    if (!m_line.empty())
        wake = std::min(wake, m_line.nextEvent(now));
    if (!m_rx.empty())
        wake = std::min(wake, m_rx.nextEvent(now));
    for (const DelayedAnswer& answer : m_delayed)
        wake = std::min(wake, answer.due);
    // A report must be due and the line nearly free, hence the later of the two: due at 5.000 with
    // the line idle at 5.010 gives 5.007.
    if (m_module.reportKind() != ReportKind::None && reportPeriod() >= 0.0)
        wake = std::min(wake, std::max(m_nextReport, m_line.idleAt(now) - kReportLookahead));
    if (m_decoder.hasPartial())
        wake = std::min(wake, m_lastInput + kPartialTimeout);
    return std::max(wake, now);
}

// Queues the stored frames unchanged, with their old sequence numbers but without any rate change
// they once carried. They stay stored, so a further call sends them again.
std::size_t Engine::replayBacklog(double now)
{
    for (const auto& answer : m_sentAnswers)
        m_line.push(answer, 0, now);
    m_stats.answersReplayed += m_sentAnswers.size();
    return m_sentAnswers.size();
}

// Drops everything under way in both directions, including a half-read frame and delayed answers.
// Counters, fault flags and the stored backlog remain.
void Engine::lineLost()
{
    m_line.clear();
    m_rx.clear();
    followRate();
    m_decoder.clear();
    m_delayed.clear();
}

} // namespace kivsim
