// Programme images: Intel HEX and raw binary files turned into one flat image.
#pragma once

#include "Ops.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veyra::sdk {

// Largest image accepted: what the module takes. Also bounds the span of a sparse HEX file.
inline constexpr std::size_t kMaxImageSize = proto::kMaxImageSize;

// What is wrong with a programme file, as its user would put it.
enum class ImageProblem {
    NotIntelHex, // a malformed record, or records that do not make one image
    Empty,       // no bytes, or no data records
    TooLarge,    // larger than the module takes
    Unreadable,  // missing, not a regular file, no permission, a read error
};

struct ImageError {
    std::size_t line = 0; // 1-based line of a HEX file, 0 when not tied to a line
    std::string reason;
    ImageProblem problem = ImageProblem::NotIntelHex;
};

struct ImageResult {
    std::vector<std::uint8_t> image; // empty on error
    std::optional<ImageError> error;
    [[nodiscard]] bool ok() const noexcept { return !error.has_value(); }
};

// Intel HEX, record types 00..05. Every record is checked (hex digits, length, checksum,
// type, address record sizes); the end-of-file record is required and must come last.
// The image starts at the lowest data address; gaps are 0xFF. Overlapping data is an error.
[[nodiscard]] ImageResult parseIntelHex(std::string_view text);

// Reads a file: ".bin" (any letter case) is taken byte for byte, anything else as Intel HEX.
// An empty image is an error, and so is one larger than kMaxImageSize: a .bin file by its
// size before it is read, a HEX file at the first record that takes its span past the
// limit (the rest of the file is not read), or by its size when it is longer than any HEX
// file of a fitting image.
[[nodiscard]] ImageResult loadImageFile(const std::string& path);

} // namespace veyra::sdk
