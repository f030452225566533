// Open text, port names, programme image files and the copying into caller areas.
#include "Check.h"

#include "ImageFile.h"
#include "OpenText.h"
#include "PortName.h"
#include "Reply.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace veyra::sdk;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks the parsing and copying code directly, with no module or simulator. Most tests walk a
// table of named cases, refused input beside accepted input, and pass the case name along with
// each check. File tests work in temporary directories that are removed afterwards. The two port
// directory tests change XDG_RUNTIME_DIR for the whole process and put it back, so the tests must
// run one after another, as main() does.
void testOpenText()
{
    struct Case {
        const char* text;
        bool ok;
        const char* name;
        int rate;
    };
    const Case cases[] = {
        {"COM2:115200", true, "COM2", 115200},
        {"COM7:4800", true, "COM7", 4800},
        {"COM1:56700", true, "COM1", 56700},
        {"/dev/ttyUSB0:9600", true, "/dev/ttyUSB0", 9600},
        {"odd:name:19200", true, "odd:name", 19200}, // the rate follows the last colon
        {"COM2:0115200", true, "COM2", 115200},
        {"COM2:2147483647", true, "COM2", 2147483647},
        {"COM2", false, "", 0},
        {"COM2:", false, "", 0},
        {":115200", false, "", 0},
        {"COM2:0", false, "", 0},
        {"COM2:-9600", false, "", 0},
        {"COM2:+9600", false, "", 0},
        {"COM2: 9600", false, "", 0},
        {"COM2:9600 ", false, "", 0},
        {"COM2:96OO", false, "", 0},
        {"COM2:9600.0", false, "", 0},
        {"COM2:2147483648", false, "", 0},
        {"COM2:99999999999999999999", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto settings = parseOpenText(c.text);
        CHECK_CASE(c.text, settings.has_value() == c.ok);
        // The settings are read only when there are some; a wrong refusal or acceptance has
        // already been reported by the check above.
        if (settings && c.ok)
            CHECK_CASE(c.text, settings->name == c.name && settings->rate == c.rate);
    }
}

void testPortCandidates()
{
    using veyra::port::portCandidates;
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    // COM numbers start at 1 and ttyS numbers at 0, so COM7 maps to ttyS6, and COM0 has no serial
    // device to fall back on. The link in the port directory comes first and is spelled in upper
    // case. The names with a slash are expected back unchanged, without the directory in front.
    const Case cases[] = {
        {"COM7", {"/run/v/COM7", "/dev/ttyS6"}},
        {"com3", {"/run/v/COM3", "/dev/ttyS2"}},
        {"COM1", {"/run/v/COM1", "/dev/ttyS0"}},
        {"COM0", {"/run/v/COM0"}},
        {"COM", {"/run/v/COM"}},
        {"COMX", {"/run/v/COMX"}},
        {"/dev/ttyUSB0", {"/dev/ttyUSB0"}},
        {"./relative/pty", {"./relative/pty"}},
        {"", {}},
    };
    for (const auto& c : cases)
        CHECK_CASE(c.name, portCandidates(c.name, "/run/v") == c.expected);
}

void testPortDirectory()
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer from getenv; afterwards `saved` only tells
    // whether the variable was set at all.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    CHECK(veyra::port::portDirectory() == "/run/user/4242/veyra");
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without the variable the name carries the user id, for example /tmp/veyra-1000 for uid 1000.
    CHECK(veyra::port::portDirectory() == "/tmp/veyra-" + std::to_string(::getuid()));
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

// The port directory is used only when nobody else can have put links there.
void testPortDirectoryTrust()
{
    // Must be a writable array: mkdtemp replaces the X's in place with the name it chose.
    char tmpl[] = "/tmp/veyra-trust-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        // A negated string literal is false, so this check fails and shows the name of the call.
        CHECK(!"mkdtemp");
        return;
    }
    const std::string base = tmpl;
    const std::string dir = base + "/veyra";
    const std::string other = base + "/elsewhere";
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    // Only root can give a directory to another user, which the last case needs.
    const bool root = ::getuid() == 0;
    struct Case {
        const char* name;
        // Runs in the loop below, not while the table is built: the cases use the same path, so
        // each has to be set up after the one before it has been removed.
        std::function<bool()> make; // false: the case cannot be set up here (skipped)
        bool trusted;
        const char* reason; // part of the refusal text
    };
    // The mode given to mkdir is reduced by the umask: 0755 would become 0700 under a umask of
    // 077. The chmod sets the exact bits the case is about. Reading by others is accepted; write
    // permission for group or others is refused, even with the sticky bit.
    const Case cases[] = {
        {"private directory", [&] { return ::mkdir(dir.c_str(), 0700) == 0; }, true, ""},
        {"readable by others",
         [&] { return ::mkdir(dir.c_str(), 0755) == 0 && ::chmod(dir.c_str(), 0755) == 0; }, true, ""},
        {"writable by the group",
         [&] { return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0770) == 0; }, false,
         "writable by group or others (mode 0770)"},
        {"writable by others",
         [&] { return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0703) == 0; }, false,
         "writable by group or others"},
        {"sticky and open to all",
         [&] { return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 01777) == 0; }, false,
         "writable by group or others"},
        {"link to a private directory",
         [&] { return ::mkdir(other.c_str(), 0700) == 0 && ::symlink(other.c_str(), dir.c_str()) == 0; },
         false, "symbolic link"},
        {"a file", [&] { return ::close(::open(dir.c_str(), O_CREAT | O_WRONLY, 0600)) == 0; }, false,
         "not a directory"},
        {"another user's",
         [&] { return root && ::mkdir(dir.c_str(), 0700) == 0 && ::chown(dir.c_str(), 65534, 65534) == 0; },
         false, "belongs to uid 65534"},
    };
    // A case may leave a directory, a link or a file at the same path, so both unlink and rmdir
    // are tried at the end of each round; the call that does not fit fails and is ignored.
    for (const auto& c : cases) {
        if (!c.make()) {
            // A failed set-up is accepted only for the case that needs root, and only when not
            // running as root; elsewhere it fails the test instead of silently skipping the case.
            CHECK_CASE(c.name, std::string(c.name) == "another user's" && !root);
        } else {
            const auto trusted = veyra::port::trustedPortDirectory();
            // A refusal must give no path, and its text has to begin with the directory and
            // contain the reason.
            if (c.trusted)
                CHECK_CASE(c.name, trusted.path == dir && trusted.refused.empty());
            else
                CHECK_CASE(c.name, trusted.path.empty() && trusted.refused.find(dir) == 0 &&
                                       trusted.refused.find(c.reason) != std::string::npos);
        }
        ::unlink(dir.c_str());
        ::rmdir(dir.c_str());
        ::rmdir(other.c_str());
    }
    const auto none = veyra::port::trustedPortDirectory(); // nothing there: nothing to say
    CHECK(none.path.empty() && none.refused.empty());
    ::rmdir(base.c_str());
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// One text for parseIntelHex(): `image` holds the bytes expected from it and stays empty when `ok`
// is false.
struct HexCase {
    const char* name;
    std::string text;
    bool ok;
    Bytes image;
};

// One record line with a correct checksum.
std::string rec(int type, int offset, const Bytes& data)
{
    std::string line = ":";
    // Byte order of a record: data count, offset high byte, offset low byte, type, then the data.
    // The casts keep the low eight bits, so only offsets up to 0xFFFF fit.
    Bytes all{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
              static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(type)};
    all.insert(all.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (auto b : all)
        sum = static_cast<std::uint8_t>(sum + b);
    // The checksum makes all bytes of the record add up to 0 modulo 256. For 03 00 00 00 01 02 03
    // the sum is 9, so the checksum is F7.
    all.push_back(static_cast<std::uint8_t>(-sum));
    // Two digits and the terminator.
    char buf[3];
    for (auto b : all) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    return line + "\n";
}

// Builds an expected image: `size` bytes of FF, the filler for gaps, with single cells set. The
// positions count from the start of the image, not from address 0, and must be below `size`.
Bytes gapped(std::initializer_list<std::pair<std::size_t, std::uint8_t>> cells, std::size_t size)
{
    Bytes out(size, 0xFF);
    for (const auto& [at, v] : cells)
        out[at] = v;
    return out;
}

std::vector<HexCase> hexCases()
{
    const std::string eof = ":00000001FF\n";
    const std::string data3 = ":03000000010203F7\n"; // written by hand: checks rec() too
    // The byte AB and the checksum 7B give letters among the digits, so that lower case makes a
    // difference.
    std::string lower = rec(0, 0x10, {0x41, 0x42, 0x43, 0xAB});
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string badSum = data3;
    // Index 16 is the last checksum digit: F7 becomes F8 while the data stays as it was.
    badSum[16] = '8';
    // Type 4 gives the upper 16 address bits: 0001 puts offset 0 at 0x10000, just behind 0xFFFF,
    // hence 44 33. Type 2 gives a base in units of 16: 0001 puts offsets 0 and 0x10 at 0x10 and
    // 0x20. With a byte at 8 as the lowest, they land at 8 and 24 of a 25-byte image. For the
    // limit, 003F with offset FFFF is 0x3FFFFF, the last byte of 4 MiB; 0040 with offset 0 is one
    // byte further. A repeated address is refused even when both bytes agree.
    return {
        {"data then end", data3 + eof, true, {1, 2, 3}},
        {"hand-written record matches helper", rec(0, 0, {1, 2, 3}) + eof, true, {1, 2, 3}},
        {"lower-case digits and CRLF",
         lower.substr(0, lower.size() - 1) + "\r\n:00000001ff\r\n",
         true,
         {0x41, 0x42, 0x43, 0xAB}},
        {"gap filled with FF", rec(0, 0, {0x11}) + rec(0, 3, {0x22}) + eof, true, {0x11, 0xFF, 0xFF, 0x22}},
        {"image starts at lowest address", rec(0, 5, {0x22}) + rec(0, 4, {0x11}) + eof, true, {0x11, 0x22}},
        {"extended linear address",
         rec(4, 0, {0x00, 0x01}) + rec(0, 0, {0x33}) + rec(4, 0, {0, 0}) + rec(0, 0xFFFF, {0x44}) + eof,
         true,
         {0x44, 0x33}},
        {"extended segment address",
         rec(2, 0, {0x00, 0x01}) + rec(0, 0, {0x66}) + rec(0, 0x10, {0x77}) + rec(2, 0, {0, 0}) +
             rec(0, 0x08, {0x55}) + eof,
         true, gapped({{0, 0x55}, {8, 0x66}, {24, 0x77}}, 25)},
        {"start address records ignored",
         rec(3, 0, {0, 0, 0x10, 0}) + rec(5, 0, {0, 0, 0x10, 0}) + rec(0, 0, {0x88}) + eof,
         true,
         {0x88}},
        {"blank lines tolerated", "\n" + rec(0, 0, {0x99}) + "\n" + eof + "\n\n", true, {0x99}},
        {"bad checksum", badSum + eof, false, {}},
        {"count larger than data", ":04000000010203F6\n" + eof, false, {}},
        {"count smaller than data", ":02000000010203F8\n" + eof, false, {}},
        {"blank inside the digits", ":0300000001020 3F7\n" + eof, false, {}},
        {"missing colon", data3.substr(1) + eof, false, {}},
        {"not hex", ":0300000001020GF7\n" + eof, false, {}},
        {"odd digit count", ":03000000010203F\n" + eof, false, {}},
        {"record too short", ":0000\n" + eof, false, {}},
        {"unknown record type", rec(6, 0, {}) + rec(0, 0, {1}) + eof, false, {}},
        {"end record with data", data3 + rec(1, 0, {0xAA}), false, {}},
        {"address record wrong size", rec(4, 0, {0, 1, 2}) + rec(0, 0, {0x11}) + eof, false, {}},
        {"start record wrong size", rec(5, 0, {0, 1}) + rec(0, 0, {0x11}) + eof, false, {}},
        {"no end record", data3, false, {}},
        {"data after end", eof + data3, false, {}},
        {"no data at all", eof, false, {}},
        {"overlapping records", rec(0, 0, {0x11, 0x22}) + rec(0, 1, {0x33}) + eof, false, {}},
        {"same address twice", rec(0, 0, {0x11}) + rec(0, 0, {0x11}) + eof, false, {}},
        {"sparse beyond the size limit",
         rec(0, 0, {0x11}) + rec(4, 0, {0x02, 0x00}) + rec(0, 0, {0x22}) + eof,
         false,
         {}},
        {"span of exactly 4 MiB, the module's limit",
         rec(0, 0, {0x11}) + rec(4, 0, {0x00, 0x3F}) + rec(0, 0xFFFF, {0x22}) + eof, true,
         gapped({{0, 0x11}, {0x3FFFFF, 0x22}}, 0x400000)},
        {"span one byte over 4 MiB",
         rec(0, 0, {0x11}) + rec(4, 0, {0x00, 0x40}) + rec(0, 0, {0x22}) + eof,
         false,
         {}},
        {"span over 4 MiB reached downwards",
         rec(4, 0, {0x00, 0x40}) + rec(0, 0, {0x22}) + rec(4, 0, {0, 0}) + rec(0, 0, {0x11}) + eof,
         false,
         {}},
        {"empty text", "", false, {}},
    };
}

void testIntelHex()
{
    for (const auto& c : hexCases()) {
        const auto r = parseIntelHex(c.text);
        CHECK_CASE(c.name, r.ok() == c.ok);
        // A refused text must leave no partly filled image behind and must give a reason.
        if (c.ok)
            CHECK_CASE(c.name, r.image == c.image);
        else
            CHECK_CASE(c.name, r.image.empty() && r.error && !r.error->reason.empty());
    }
    // The line of the first fault is named.
    const auto bad = parseIntelHex(rec(0, 0, {1}) + "\n" + rec(0, 1, {2}) + ":01000200FFFF\n:00000001FF\n");
    CHECK(bad.error && bad.error->line == 4);
    // Reading stops at the record that takes the image past the module's limit: the
    // malformed line behind it is never looked at.
    const auto large = parseIntelHex(rec(0, 0, {1}) + rec(4, 0, {0x00, 0x40}) + rec(0, 0, {2}) +
                                     "not a record\n:00000001FF\n");
    CHECK(large.error && large.error->line == 3 && large.error->reason.find("4 MiB") != std::string::npos);
}

// A directory under /tmp with the files the tests put there. It removes only files made through
// write() or sized(), so anything created there by other means would keep the directory from being
// removed.
class TempDir {
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/veyra-test-XXXXXX";
        m_path = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir()
    {
        // The files go first, because rmdir refuses a directory that is not empty.
        for (const auto& f : m_files)
            std::remove(f.c_str());
        ::rmdir(m_path.c_str());
    }
    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = m_path + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the content is
        // in the file before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        m_files.push_back(path);
        return path;
    }
    // A file of `size` bytes without writing them (a sparse file).
    std::string sized(const std::string& name, std::size_t size)
    {
        // write() creates the file and notes it for removal; truncate then extends it with zero
        // bytes.
        const std::string path = write(name, "");
        CHECK(::truncate(path.c_str(), static_cast<off_t>(size)) == 0);
        return path;
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    std::vector<std::string> m_files;
};

void testImageFiles()
{
    TempDir dir;
    const std::string hex = ":03000000010203F7\n:00000001FF\n";
    // The length is given because the first byte is zero; as a plain C string this would be empty.
    const std::string raw("\x00\x01\xA5\xFF", 4);
    using enum ImageProblem;
    struct Case {
        const char* name;
        std::string path;
        bool ok;
        Bytes image;
        // Compared only for refused files; accepted cases leave the default.
        ImageProblem problem = NotIntelHex; // when refused
    };
    // The files are written while this table is built, so all of them exist before the first one
    // is loaded. The same hex text is parsed under .hex but taken as plain bytes under .bin: the
    // extension decides, not the content. A well-formed hex file without data counts as Empty, not
    // as NotIntelHex. In far.hex the second data byte lies at 0x400000, one past the limit.
    const Case cases[] = {
        {"hex file", dir.write("fw.hex", hex), true, {1, 2, 3}},
        {"upper-case HEX extension", dir.write("FW.HEX", hex), true, {1, 2, 3}},
        {"bin taken byte for byte", dir.write("fw.bin", raw), true, {0x00, 0x01, 0xA5, 0xFF}},
        {"upper-case BIN", dir.write("FW.Bin", raw), true, {0x00, 0x01, 0xA5, 0xFF}},
        {"hex text in a .bin is raw", dir.write("text.bin", hex), true, Bytes(hex.begin(), hex.end())},
        {"binary in a .hex is malformed", dir.write("raw.hex", raw), false, {}, NotIntelHex},
        {"empty bin", dir.write("empty.bin", ""), false, {}, Empty},
        {"empty hex", dir.write("empty.hex", ""), false, {}, Empty},
        {"hex without data records", dir.write("nodata.hex", ":00000001FF\n"), false, {}, Empty},
        {"hex past 4 MiB",
         dir.write("far.hex", ":0100000011EE\n:020000040040BA\n:0100000022DD\n:00000001FF\n"),
         false,
         {},
         TooLarge},
        {"missing file", dir.path() + "/absent.hex", false, {}, Unreadable},
        {"a directory", dir.path(), false, {}, Unreadable},
    };
    for (const auto& c : cases) {
        const auto r = loadImageFile(c.path);
        CHECK_CASE(c.name, r.ok() == c.ok);
        // The error is tested before it is read, so a wrongly accepted file fails the check
        // instead of reading an error that is not there.
        if (c.ok)
            CHECK_CASE(c.name, r.image == c.image);
        else
            CHECK_CASE(c.name, r.error && r.error->problem == c.problem);
    }
}

// Images the module cannot take are refused by the file's size, before it is read.
void testImageSizeLimits()
{
    TempDir dir;
    // 4194304 bytes.
    constexpr std::size_t kLimit = 4u * 1024u * 1024u;
    struct Case {
        const char* name;
        std::string path;
        bool ok;
        const char* reason;
    };
    // The hex file is 16777217 bytes of zeros, which is not valid hex either. Getting TooLarge for
    // it, and not NotIntelHex, shows that the size is judged before the content.
    const Case cases[] = {
        {"bin of exactly 4 MiB", dir.sized("max.bin", kLimit), true, ""},
        {"bin one byte over 4 MiB", dir.sized("over.bin", kLimit + 1), false, "4 MiB"},
        {"hex longer than any hex of a fitting image", dir.sized("huge.hex", 4 * kLimit + 1), false,
         "too large"},
    };
    for (const auto& c : cases) {
        const auto r = loadImageFile(c.path);
        CHECK_CASE(c.name, r.ok() == c.ok);
        // Comparing the size is enough here; testImageFiles() covers the content.
        if (c.ok)
            CHECK_CASE(c.name, r.image.size() == kLimit);
        else
            CHECK_CASE(c.name, r.error && r.error->reason.find(c.reason) != std::string::npos &&
                                   r.error->problem == ImageProblem::TooLarge);
    }
}

void testReplyAreas()
{
    struct Case {
        const char* name;
        Bytes answer;
        std::size_t size;
        Bytes expected;
    };
    const Case cases[] = {
        {"exact", {1, 2, 3, 4}, 4, {1, 2, 3, 4}},
        {"short answer zero-filled", {7, 8}, 4, {7, 8, 0, 0}},
        {"long answer cut", {1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}},
        {"empty answer", {}, 3, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Eight bytes of CC behind the area serve as a guard that shows any write past its end.
        Bytes area(c.size + 8, 0xCC);
        // The function is handed only the first `size` bytes; the guard lies outside its span.
        writeReply(c.answer, std::span(area).first(c.size));
        CHECK_CASE(c.name,
                   Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(c.size)) == c.expected);
        // For the answer 7 8 and a size of 4, the buffer must read 7 8 0 0 followed by eight
        // untouched CC bytes.
        CHECK_CASE(c.name, std::all_of(area.begin() + static_cast<std::ptrdiff_t>(c.size), area.end(),
                                       [](auto b) { return b == 0xCC; }));
    }
}

void testResultTexts()
{
    struct Case {
        const char* name;
        std::size_t length;
        // Also the number of text bytes that must be copied in front of it.
        std::size_t terminatorAt; // SIZE_MAX: none
    };
    // The area holds 200 bytes including the terminator, so 199 is the longest text that fits
    // whole. At 200 the last byte has to give way to the terminator at index 199.
    const Case cases[] = {
        {"short text", 5, 5},
        {"199 bytes", 199, 199},
        {"exactly 200 bytes: cut to 199 and terminated", 200, 199},
        {"longer than the area: cut to 199 and terminated", 260, 199},
        {"empty", 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes text(c.length, 'w');
        // The fill differs from both the text and the terminator, so each byte shows whether it
        // was written. The last eight lie outside the area passed on.
        std::vector<char> area(200 + 8, '#');
        writeResultText(text, std::span(area).first(200));
        const auto zero = std::find(area.begin(), area.end(), '\0');
        // The search covers the guard too, so a terminator written past the area would give an
        // index of 200 or more and fail the check below.
        const auto at = zero == area.end() ? SIZE_MAX : static_cast<std::size_t>(zero - area.begin());
        CHECK_CASE(c.name, at == c.terminatorAt);
        // A text of 260 bytes gives 199 here, one of 5 gives 5.
        const auto copied = std::min<std::size_t>(c.length, 199);
        CHECK_CASE(c.name, std::count(area.begin(), area.begin() + 200, 'w') == static_cast<long>(copied));
        CHECK_CASE(c.name, std::all_of(area.begin() + 200, area.end(), [](char b) { return b == '#'; }));
        // Nothing after the terminator is touched.
        if (at != SIZE_MAX && at + 1 < 200)
            CHECK_CASE(c.name, area[at + 1] == '#');
    }
}

} // namespace

// The tests do not depend on each other's results. finish() supplies the exit code, so it has to
// come after the last of them.
int main()
{
    testOpenText();
    testPortCandidates();
    testPortDirectory();
    testPortDirectoryTrust();
    testIntelHex();
    testImageFiles();
    testImageSizeLimits();
    testReplyAreas();
    testResultTexts();
    return veyra::test::finish("test_parsing");
}
