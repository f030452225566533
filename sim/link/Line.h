// One direction of the serial line: blocks of bytes pass one after another at rate / 10
// bytes per second (8N1), as on a real line; a byte counts once its stop bit is through.
// A block may carry a rate change that takes effect once its last byte is through (the
// baud-rate command answers at the old rate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kivsim {

class Line {
  public:
    Line(int baud, bool paced) : m_baud(baud), m_paced(paced) {}

    void push(std::vector<std::uint8_t> frame, int baudAfter = 0, double now = 0.0);
    // Moves the bytes whose transmission has ended by `now` to `out`.
    void take(double now, std::vector<std::uint8_t>& out);
    void clear();
    void setBaud(int baud) noexcept { m_baud = baud; }

    [[nodiscard]] bool empty() const noexcept { return m_chunks.empty(); }
    [[nodiscard]] int baud() const noexcept { return m_baud; }
    [[nodiscard]] double bytesPerSecond() const noexcept { return m_baud / 10.0; }
    // Time at which everything queued will have been sent.
    [[nodiscard]] double idleAt(double now) const;
    // When the next byte, or the current frame, is worth collecting (for wake-ups).
    [[nodiscard]] double nextEvent(double now) const;

  private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::size_t pos = 0;
        int baudAfter = 0;
    };

    int m_baud;
    bool m_paced;
    double m_cursor = 0.0; // time at which the first pending byte starts
    std::deque<Chunk> m_chunks;
    std::size_t m_pendingBytes = 0;
};

} // namespace kivsim
