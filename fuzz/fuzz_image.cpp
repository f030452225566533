// The programme image reader (Intel HEX and .bin) against arbitrary file contents.
//
// Properties:
// - an accepted HEX text gives a non-empty image within the size limit; a refused one
//   gives no image and names a line within the text;
// - an accepted image, written out again as HEX with other record lengths, other
//   address records and the records in reverse order, reads back as the same bytes;
// - the same contents read from a file: a ".hex" file as the text, a ".BIN" file byte for
//   byte.
#include "FuzzCheck.h"
#include "ImageFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace veyra::sdk;

namespace {

void putHexByte(std::string& out, std::uint8_t b, std::uint8_t& sum)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
    sum = static_cast<std::uint8_t>(sum + b);
}

void putRecord(std::string& out, std::uint8_t type, std::uint16_t offset, const std::uint8_t* data,
               std::size_t length)
{
    std::uint8_t sum = 0;
    out += ':';
    putHexByte(out, static_cast<std::uint8_t>(length), sum);
    putHexByte(out, static_cast<std::uint8_t>(offset >> 8), sum);
    putHexByte(out, static_cast<std::uint8_t>(offset), sum);
    putHexByte(out, type, sum);
    for (std::size_t i = 0; i < length; ++i)
        putHexByte(out, data[i], sum);
    std::uint8_t ignored = 0;
    putHexByte(out, static_cast<std::uint8_t>(0x100 - sum), ignored);
    out += "\r\n";
}

bool allErased(const std::uint8_t* data, std::size_t length)
{
    return std::all_of(data, data + length, [](std::uint8_t b) { return b == 0xFF; });
}

// The image as HEX from `base` on, records of `recordLength` bytes written last to first,
// each behind an extended linear or segment address record. Erased records inside are
// left out: the reader fills gaps with 0xFF.
std::string writeHex(const std::vector<std::uint8_t>& image, std::uint32_t base, std::size_t recordLength,
                     bool segmentAddresses)
{
    std::string out;
    const std::size_t count = (image.size() + recordLength - 1) / recordLength;
    for (std::size_t r = count; r-- > 0;) {
        const std::size_t at = r * recordLength;
        const std::size_t length = std::min(recordLength, image.size() - at);
        const bool edge = r == 0 || r + 1 == count;
        if (!edge && allErased(image.data() + at, length))
            continue;
        const std::uint32_t address = base + static_cast<std::uint32_t>(at);
        std::uint8_t upper[2];
        std::uint16_t offset = 0;
        if (segmentAddresses) {
            // Segment base: address bits 4..19; the offset keeps the low four bits.
            const std::uint32_t segment = (address >> 4) & 0xFFFF;
            upper[0] = static_cast<std::uint8_t>(segment >> 8);
            upper[1] = static_cast<std::uint8_t>(segment);
            offset = static_cast<std::uint16_t>(address & 0x0F);
        } else {
            upper[0] = static_cast<std::uint8_t>(address >> 24);
            upper[1] = static_cast<std::uint8_t>(address >> 16);
            offset = static_cast<std::uint16_t>(address);
        }
        putRecord(out, segmentAddresses ? 0x02 : 0x04, 0, upper, 2);
        putRecord(out, 0x00, offset, image.data() + at, length);
    }
    putRecord(out, 0x01, 0, nullptr, 0);
    return out;
}

std::size_t lineCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void checkRewritten(const std::vector<std::uint8_t>& image, std::uint8_t shape)
{
    // Record lengths 1..32 and 255 only, so a rewrite stays small next to the parse.
    const std::size_t recordLength = (shape & 0x1F) == 0x1F ? 255 : (shape & 0x1F) + 1;
    const bool segments = (shape & 0x20) != 0;
    // A segment address reaches 1 MiB at most; the image must fit under it.
    const std::uint32_t base = segments ? 0x10 * (shape >> 6) : 0x08000000u + 0x10000u * (shape >> 6);
    if (segments && base + image.size() > 0x100000)
        return;
    const auto again = parseIntelHex(writeHex(image, base, recordLength, segments));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.image == image);
}

std::string scratchPath(const char* extension)
{
    return "/tmp/veyra-fuzz-image-" + std::to_string(::getpid()) + extension;
}

ImageResult loadAs(const std::string& path, std::string_view contents)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
    auto result = loadImageFile(path);
    std::remove(path.c_str());
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ImageResult hex = parseIntelHex(text);
    if (hex.ok()) {
        FUZZ_CHECK(!hex.image.empty() && hex.image.size() <= kMaxImageSize);
        checkRewritten(hex.image, size > 0 ? data[size - 1] : 0);
        checkRewritten(hex.image, static_cast<std::uint8_t>(hex.image.size()));
    } else {
        FUZZ_CHECK(hex.image.empty());
        FUZZ_CHECK(!hex.error->reason.empty() && hex.error->line <= lineCount(text));
    }

    const ImageResult fromHexFile = loadAs(scratchPath(".hex"), text);
    FUZZ_CHECK(fromHexFile.ok() == hex.ok() && fromHexFile.image == hex.image);
    const ImageResult fromBinFile = loadAs(scratchPath(".BIN"), text);
    FUZZ_CHECK(fromBinFile.ok() == (size > 0));
    FUZZ_CHECK(std::equal(fromBinFile.image.begin(), fromBinFile.image.end(), data, data + size));
    return 0;
}
