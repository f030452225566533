#include "Line.h"

#include <algorithm>
#include <cmath>

namespace kivsim {

namespace {
constexpr double kCollectInterval = 0.002; // gather output at least this often while busy
}

void Line::push(std::vector<std::uint8_t> frame, int baudAfter, double now)
{
    if (frame.empty() && baudAfter == 0)
        return;
    if (m_chunks.empty())
        m_cursor = std::max(m_cursor, now);
    m_pendingBytes += frame.size();
    m_chunks.push_back(Chunk{std::move(frame), 0, baudAfter});
}

void Line::take(double now, std::vector<std::uint8_t>& out)
{
    while (!m_chunks.empty()) {
        Chunk& chunk = m_chunks.front();
        std::size_t left = chunk.bytes.size() - chunk.pos;
        std::size_t n = left;
        if (m_paced) {
            const double done = std::floor((now - m_cursor) * bytesPerSecond() + 1e-9);
            n = done <= 0.0 ? 0 : std::min(left, static_cast<std::size_t>(done));
            m_cursor += static_cast<double>(n) / bytesPerSecond();
        }
        out.insert(out.end(), chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.pos),
                   chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.pos + n));
        chunk.pos += n;
        m_pendingBytes -= n;
        if (chunk.pos < chunk.bytes.size())
            return;
        if (chunk.baudAfter > 0)
            m_baud = chunk.baudAfter;
        m_chunks.pop_front();
    }
}

void Line::clear()
{
    // Rate changes still apply: the module switched even if nobody listened.
    for (const Chunk& chunk : m_chunks) {
        if (chunk.baudAfter > 0)
            m_baud = chunk.baudAfter;
    }
    m_chunks.clear();
    m_pendingBytes = 0;
}

double Line::idleAt(double now) const
{
    if (m_chunks.empty() || !m_paced)
        return now;
    // The cursor moves only when bytes are taken: bytes already through by `now` but not
    // yet taken are still pending, and the line has been busy since the cursor.
    return std::max(now, m_cursor + static_cast<double>(m_pendingBytes) / bytesPerSecond());
}

double Line::nextEvent(double now) const
{
    if (m_chunks.empty() || !m_paced)
        return now;
    const Chunk& chunk = m_chunks.front();
    const double perByte = 1.0 / bytesPerSecond();
    const double frameEnd = m_cursor + static_cast<double>(chunk.bytes.size() - chunk.pos) * perByte;
    return std::max(m_cursor + perByte, std::min(frameEnd, now + kCollectInterval));
}

} // namespace kivsim
