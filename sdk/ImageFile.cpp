#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace veyra::sdk {

namespace {

constexpr const char* kTooLarge = "image larger than the module takes (4 MiB)";
// A HEX file holds a little over twice its image's size in text (with 16-byte records and
// CR LF, 2.9 times; with 8-byte records 3.9 times): anything longer is not read at all.
constexpr std::uintmax_t kMaxHexFileSize = 4 * std::uintmax_t{kMaxImageSize};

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

// Data records collected flat; the image is laid out once all have come. Stops taking data
// as soon as the image could no longer fit the module.
class HexImageBuilder {
  public:
    // Returns an error text or nullptr.
    const char* add(const Record& r)
    {
        if (r.type == 0x02)
            m_base = static_cast<std::uint64_t>((r.data[0] << 8) | r.data[1]) << 4;
        else if (r.type == 0x04)
            m_base = static_cast<std::uint64_t>((r.data[0] << 8) | r.data[1]) << 16;
        else if (r.type == 0x00 && !r.data.empty())
            return addData(m_base + r.offset, r.data);
        return nullptr;
    }

    ImageResult build()
    {
        if (m_pieces.empty())
            return {{}, ImageError{0, "no data records", ImageProblem::Empty}};
        std::sort(m_pieces.begin(), m_pieces.end(),
                  [](const Piece& a, const Piece& b) { return a.address < b.address; });
        std::uint64_t end = m_first;
        for (const Piece& p : m_pieces) {
            if (p.address < end)
                return {{}, ImageError{0, "overlapping data records"}};
            end = p.address + p.length;
        }
        std::vector<std::uint8_t> image(static_cast<std::size_t>(m_end - m_first), 0xFF);
        for (const Piece& p : m_pieces)
            std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(p.at), p.length,
                        image.begin() + static_cast<std::ptrdiff_t>(p.address - m_first));
        return {std::move(image), std::nullopt};
    }

  private:
    struct Piece {
        std::uint64_t address;
        std::size_t at; // where its bytes start in m_data
        std::size_t length;
    };

    const char* addData(std::uint64_t address, const std::vector<std::uint8_t>& data)
    {
        const std::uint64_t first = m_pieces.empty() ? address : std::min(m_first, address);
        const std::uint64_t end = std::max(m_end, address + data.size());
        if (end - first > kMaxImageSize)
            return kTooLarge;
        // Within the span but more bytes than it holds: records overlap.
        if (m_data.size() + data.size() > kMaxImageSize)
            return "overlapping data records";
        m_first = first;
        m_end = end;
        m_pieces.push_back({address, m_data.size(), data.size()});
        m_data.insert(m_data.end(), data.begin(), data.end());
        return nullptr;
    }

    std::uint64_t m_base = 0;
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    std::vector<Piece> m_pieces;
    std::vector<std::uint8_t> m_data;
};

// Intel HEX fed line by line; the first fault ends it.
class HexReader {
  public:
    // False once a fault was found.
    bool feed(std::string_view line)
    {
        ++m_lineNo;
        line = trimLine(line);
        if (line.empty())
            return true; // blank lines (a final newline among them) carry nothing
        if (m_ended)
            return fail("data after the end-of-file record");
        std::string why;
        const auto record = parseRecord(line, why);
        if (!record)
            return fail(why);
        if (const char* err = shapeError(*record))
            return fail(err);
        if (const char* err = m_builder.add(*record))
            return fail(err, err == kTooLarge ? ImageProblem::TooLarge : ImageProblem::NotIntelHex);
        m_ended = record->type == 0x01;
        return true;
    }

    ImageResult finish()
    {
        if (m_error)
            return {{}, m_error};
        if (!m_ended)
            return {{}, ImageError{m_lineNo, "no end-of-file record"}};
        return m_builder.build();
    }

  private:
    static std::string_view trimLine(std::string_view line)
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        return line;
    }
    bool fail(std::string reason, ImageProblem problem = ImageProblem::NotIntelHex)
    {
        m_error = ImageError{m_lineNo, std::move(reason), problem};
        return false;
    }

    HexImageBuilder m_builder;
    bool m_ended = false;
    std::size_t m_lineNo = 0;
    std::optional<ImageError> m_error;
};

bool endsWithBin(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".bin";
}

ImageResult readBin(std::ifstream& in, std::size_t size)
{
    if (size == 0)
        return {{}, ImageError{0, "empty file", ImageProblem::Empty}};
    std::vector<std::uint8_t> image(size);
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(size)))
        return {{}, ImageError{0, "cannot read the file", ImageProblem::Unreadable}};
    return {std::move(image), std::nullopt};
}

} // namespace

ImageResult parseIntelHex(std::string_view text)
{
    HexReader reader;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (!reader.feed(text.substr(0, nl)))
            break;
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return reader.finish();
}

ImageResult loadImageFile(const std::string& path)
{
    // The size decides before anything is read: a file that cannot hold an image the
    // module takes is refused at once.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {{}, ImageError{0, "cannot open the file (not a regular file)", ImageProblem::Unreadable}};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return {{}, ImageError{0, "cannot open the file", ImageProblem::Unreadable}};
    if (size == 0)
        return {{}, ImageError{0, "empty file", ImageProblem::Empty}};
    const bool raw = endsWithBin(path);
    if (size > (raw ? kMaxImageSize : kMaxHexFileSize))
        return {{},
                ImageError{0, raw ? kTooLarge : "file too large for an image the module takes",
                           ImageProblem::TooLarge}};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {{}, ImageError{0, "cannot open the file", ImageProblem::Unreadable}};
    if (raw)
        return readBin(in, static_cast<std::size_t>(size));
    HexReader reader;
    std::string line;
    while (std::getline(in, line)) {
        if (!reader.feed(line))
            return reader.finish(); // stops at the first fault, the rest is not read
    }
    if (in.bad())
        return {{}, ImageError{0, "cannot read the file", ImageProblem::Unreadable}};
    return reader.finish();
}

} // namespace veyra::sdk
