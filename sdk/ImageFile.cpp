#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

namespace veyra::sdk {

namespace {

struct Record {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> data;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One record line without its line end; nullopt with `why` set when malformed.
std::optional<Record> parseRecord(std::string_view line, std::string& why)
{
    if (line.empty() || line[0] != ':') {
        why = "record does not start with ':'";
        return std::nullopt;
    }
    const auto hex = line.substr(1);
    if (hex.size() < 10 || hex.size() % 2 != 0) {
        why = "record too short or odd number of digits";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            why = "not a hex digit";
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    if (bytes.size() != static_cast<std::size_t>(bytes[0]) + 5) {
        why = "byte count does not match the record";
        return std::nullopt;
    }
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) {
        why = "checksum mismatch";
        return std::nullopt;
    }
    Record r;
    r.offset = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
    r.type = bytes[3];
    r.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return r;
}

// Checks the record's shape for its type; returns an error text or nullptr.
const char* shapeError(const Record& r)
{
    switch (r.type) {
    case 0x00:
        return nullptr;
    case 0x01:
        return r.data.empty() ? nullptr : "end-of-file record with data";
    case 0x02:
    case 0x04:
        return r.data.size() == 2 ? nullptr : "address record must hold 2 bytes";
    case 0x03:
    case 0x05:
        return r.data.size() == 4 ? nullptr : "start address record must hold 4 bytes";
    default:
        return "unknown record type";
    }
}

class HexImageBuilder {
  public:
    // Returns an error text or nullptr.
    const char* add(const Record& r)
    {
        if (r.type == 0x02)
            m_base = static_cast<std::uint64_t>((r.data[0] << 8) | r.data[1]) << 4;
        else if (r.type == 0x04)
            m_base = static_cast<std::uint64_t>((r.data[0] << 8) | r.data[1]) << 16;
        else if (r.type == 0x00 && !r.data.empty()) {
            const std::uint64_t address = m_base + r.offset;
            if (!m_chunks.emplace(address, r.data).second)
                return "two data records at one address";
        }
        return nullptr;
    }

    ImageResult build() const
    {
        if (m_chunks.empty())
            return {{}, ImageError{0, "no data records"}};
        const std::uint64_t first = m_chunks.begin()->first;
        std::uint64_t end = first;
        for (const auto& [address, data] : m_chunks) {
            if (address < end)
                return {{}, ImageError{0, "overlapping data records"}};
            end = address + data.size();
        }
        if (end - first > kMaxImageSize)
            return {{}, ImageError{0, "image too large"}};
        std::vector<std::uint8_t> image(static_cast<std::size_t>(end - first), 0xFF);
        for (const auto& [address, data] : m_chunks)
            std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(address - first));
        return {std::move(image), std::nullopt};
    }

  private:
    std::uint64_t m_base = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_chunks;
};

std::string_view trimLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

bool endsWithBin(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".bin";
}

} // namespace

ImageResult parseIntelHex(std::string_view text)
{
    HexImageBuilder builder;
    bool ended = false;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto line = trimLine(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        if (line.empty())
            continue; // blank lines (a final newline among them) carry nothing
        if (ended)
            return {{}, ImageError{lineNo, "data after the end-of-file record"}};
        std::string why;
        const auto record = parseRecord(line, why);
        if (!record)
            return {{}, ImageError{lineNo, why}};
        if (const char* err = shapeError(*record))
            return {{}, ImageError{lineNo, err}};
        if (const char* err = builder.add(*record))
            return {{}, ImageError{lineNo, err}};
        ended = record->type == 0x01;
    }
    if (!ended)
        return {{}, ImageError{lineNo, "no end-of-file record"}};
    return builder.build();
}

ImageResult loadImageFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {{}, ImageError{0, "cannot open the file"}};
    // Bounded read: a HEX file takes a little over twice the image's size in text.
    constexpr std::size_t kMaxFileSize = 3 * kMaxImageSize;
    std::string content;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        content.append(buf, static_cast<std::size_t>(in.gcount()));
        if (content.size() > kMaxFileSize)
            return {{}, ImageError{0, "file too large"}};
    }
    if (in.bad())
        return {{}, ImageError{0, "cannot read the file"}};
    if (!endsWithBin(path))
        return parseIntelHex(content);
    if (content.empty())
        return {{}, ImageError{0, "empty file"}};
    if (content.size() > kMaxImageSize)
        return {{}, ImageError{0, "image too large"}};
    return {std::vector<std::uint8_t>(content.begin(), content.end()), std::nullopt};
}

} // namespace veyra::sdk
