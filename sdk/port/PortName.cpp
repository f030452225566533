/*
 * Finds the directory that holds port links, checks whether it may be used, and turns a port name
 * into an ordered list of paths to try. trustedPortDirectory() joins the first two steps, and the
 * path it yields has the form portCandidates() takes as portDir. An empty portDir only drops the
 * link from the list. Nothing here opens a device or creates a directory.
 */
#include "PortName.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veyra::port {

std::string portDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/veyra";
#if defined(_WIN32)
    return {};
#else
    return "/tmp/veyra-" + std::to_string(static_cast<unsigned long>(::getuid()));
#endif
}

std::string portDirectoryProblem(const std::string& dir)
{
#if defined(_WIN32)
    (void)dir;
    return {};
#else
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link, and the S_ISLNK test below could
    // never match.
    if (::lstat(dir.c_str(), &st) != 0)
        return std::string("cannot be examined: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    if (st.st_uid != ::getuid())
        return "belongs to uid " + std::to_string(st.st_uid) + ", not to this user (uid " +
               std::to_string(::getuid()) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("is writable by group or others (mode ") + mode + ")";
    }
    return {};
#endif
}

TrustedDirectory trustedPortDirectory()
{
    const std::string dir = portDirectory();
    if (dir.empty())
        return {};
#if !defined(_WIN32)
    struct stat st {};
    // Only a missing directory passes quietly. Any other lstat failure falls through to
    // portDirectoryProblem(), which puts it into words.
    if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT)
        return {}; // nothing published yet: nothing to refuse
#endif
    std::string problem = portDirectoryProblem(dir);
    if (!problem.empty())
        return {{}, dir + " " + problem};
    return {dir, {}};
}

#if !defined(_WIN32)
namespace {

// The number n of "COMn", or nullopt.
std::optional<unsigned> comNumber(std::string_view name)
{
    // Three letters and at least one digit; this also keeps the loop below inside the name.
    if (name.size() < 4)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return std::nullopt;
    }
    unsigned n = 0;
    const auto digits = name.substr(3);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The end test turns down trailing text such as "COM7x". Zero must go because portCandidates()
    // subtracts 1 from this unsigned number. Leading zeros pass, so "COM007" gives 7.
    if (ec != std::errc() || end != digits.data() + digits.size() || n == 0 || n > 4096)
        return std::nullopt;
    return n;
}

} // namespace
#endif

std::vector<std::string> portCandidates(std::string_view name, const std::string& portDir)
{
    if (name.empty())
        return {};
#if defined(_WIN32)
    // COM10 and above open only through the device namespace; it works for all of them.
    (void)portDir;
    if (name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos)
        return {std::string(name)};
    return {"\\\\.\\" + std::string(name)};
#else
    if (name.find('/') != std::string_view::npos)
        return {std::string(name)};
    std::vector<std::string> out;
    const auto n = comNumber(name);
    // Links are published as "COMn"; "com7" finds the same link as "COM7".
    const std::string linkName = n ? "COM" + std::to_string(*n) : std::string(name);
    if (!portDir.empty())
        out.push_back(portDir + "/" + linkName);
    // COM numbers start at 1 and ttyS numbers at 0: "com03" gives COM3 in portDir, then
    // /dev/ttyS2.
    if (n)
        out.push_back("/dev/ttyS" + std::to_string(*n - 1));
    return out;
#endif
}

} // namespace veyra::port
