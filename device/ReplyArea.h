// The area a read command hands the device library for its reply.
//
// The library is told nothing about the area's size and is trusted to write
// exactly the command's reply size. The area is cleared and a little larger
// than that, so a library that writes too much cannot reach the caller's stack,
// and the tool reads only the reply size from it.
#pragma once

#include "ModuleCommandTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

template <std::size_t ReplySize> class ReplyArea {
  public:
    static constexpr std::size_t kReplySize = ReplySize;
    // Room past the reply size for a library that writes too much.
    static constexpr std::size_t kSlack = 32;

    ReplyArea() = default;
    ReplyArea(const ReplyArea&) = delete;
    ReplyArea& operator=(const ReplyArea&) = delete;

    // What the library writes into.
    [[nodiscard]] void* data() { return m_bytes.data(); }

    // The reply as specified; whatever lies past it is never read.
    [[nodiscard]] std::span<const char, ReplySize> reply() const
    {
        return std::span<const char, ReplySize>(m_bytes.data(), ReplySize);
    }

    // The same, as bytes.
    [[nodiscard]] std::span<const std::uint8_t, ReplySize> bytes() const
    {
        return std::span<const std::uint8_t, ReplySize>(reinterpret_cast<const std::uint8_t*>(m_bytes.data()),
                                                        ReplySize);
    }

    // The reply read as its record layout, which must have exactly the reply size.
    template <typename Record> [[nodiscard]] Record as() const
    {
        static_assert(sizeof(Record) == ReplySize, "the record must be the reply size");
        static_assert(std::is_trivially_copyable_v<Record>);
        Record record;
        std::memcpy(&record, m_bytes.data(), sizeof(Record));
        return record;
    }

  private:
    alignas(std::max_align_t) std::array<char, ReplySize + kSlack> m_bytes{};
};

// The same for a command looked up at run time: room for the largest reply, of
// which only the command's reply size is read.
class SizedReplyArea {
  public:
    explicit SizedReplyArea(std::size_t replySize) : m_size(std::min(replySize, kLargestReplySize)) {}

    [[nodiscard]] void* data() { return m_area.data(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return m_area.bytes().first(m_size); }

  private:
    ReplyArea<kLargestReplySize> m_area;
    std::size_t m_size;
};
