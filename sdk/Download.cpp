/*
 * Runs a programme download from file to finished upgrade, reporting each stage through the
 * caller's callback. It claims the download flag in Library, loads and checks the whole file, then
 * takes the session and sends enter, the data blocks and finish in that order. While the flag is
 * held, ordinary requests are answered Busy. If finish is not answered or an earlier step fails,
 * an abort is sent; an unanswered abort is recorded in Library and settled before the next request
 * or download.
 */
#include "Download.h"

#include "Bytes.h"
#include "ImageFile.h"
#include "Library.h"
#include "Payload.h"

#include <algorithm>

namespace veyra::sdk {

using namespace std::chrono;

namespace {

// The module checks and flashes the image before it answers the finish request.
constexpr milliseconds kFlashTime{10'000};

class Events {
  public:
    explicit Events(TDownloadCallBack cb) : m_cb(cb) {}
    void send(int code, int index = 0, int total = 0) const
    {
        // The callback is optional; without one the download runs silently.
        if (m_cb)
            m_cb(code, index, total);
    }
    // Progress at most once per percent, and always for the last block.
    void progress(std::size_t sent, std::size_t total)
    {
        // Rounds down: of 200,000 bytes, 50,000 and 51,000 both give 25, so the second is not
        // reported. The max keeps a total of 0 from dividing by zero.
        const auto percent = static_cast<int>(sent * 100 / std::max<std::size_t>(total, 1));
        if (percent == m_lastPercent && sent != total)
            return;
        m_lastPercent = percent;
        send(VEYRA_DL_PROGRESS, static_cast<int>(sent), static_cast<int>(total));
    }

  private:
    TDownloadCallBack m_cb;
    // No real percentage, so the first block is reported even at 0 percent.
    int m_lastPercent = -1;
};

// Releases the download flag on every way out. Create it only after beginDownload succeeded, or a
// refused call would end the download already running.
struct DownloadFlag {
    ~DownloadFlag() { Library::instance().endDownload(); }
};

// The upgrade requests are answered without result bytes.
Result exchange(Session& session, const std::vector<std::uint8_t>& payload,
                milliseconds moduleTime = milliseconds(300))
{
    std::vector<std::uint8_t> result;
    return session.transact(payload, Budget{payload.size(), 0, false, moduleTime}, result);
}

// True for results that count as a reply from the module. After any other result its state is
// unknown, so an abort is still needed.
bool moduleAnswered(Result r)
{
    return r == Result::Ok || r == Result::Refused || r == Result::UnknownCommand ||
           r == Result::BadArgument || r == Result::Busy;
}

// Sends the blocks in order and stops at the first that is not Ok. With blocks of 100, an image of
// 250 bytes goes out at offsets 0, 100 and 200, the last with 50 bytes.
Result sendImage(Session& session, const std::vector<std::uint8_t>& image, Events& events)
{
    for (std::size_t offset = 0; offset < image.size(); offset += proto::kMaxUpgradeChunk) {
        const auto n = std::min(proto::kMaxUpgradeChunk, image.size() - offset);
        const auto payload = proto::upgradeDataPayload(static_cast<std::uint32_t>(offset),
                                                       std::span(image).subspan(offset, n));
        if (const Result r = exchange(session, payload); r != Result::Ok)
            return r;
        events.progress(offset + n, image.size());
    }
    return Result::Ok;
}

Result runUpgrade(Session& session, const std::vector<std::uint8_t>& image, proto::UpgradeTarget target,
                  Events& events)
{
    const auto enter =
        proto::upgradeEnterPayload(target, static_cast<std::uint32_t>(image.size()), proto::crc32(image));
    Result r = exchange(session, enter);
    if (r == Result::Ok) {
        events.send(VEYRA_DL_UPGRADE_MODE);
        r = sendImage(session, image, events);
        if (r == Result::Ok) {
            r = exchange(session, proto::requestPayload(proto::Op::UpgradeFinish), kFlashTime);
            if (moduleAnswered(r))
                return r; // an answered finish leaves upgrade mode, good image or bad
        }
    }
    // Never leave the module in upgrade mode; an enter that timed out may have arrived too.
    if (!moduleAnswered(exchange(session, proto::requestPayload(proto::Op::UpgradeAbort))))
        Library::instance().setAbortOwed();
    // Still the result of the step that failed, not that of the abort.
    return r;
}

} // namespace

Result downloadProgramme(const char* path, proto::UpgradeTarget target, TDownloadCallBack callback)
{
    Events events(callback);
    if (!Library::instance().beginDownload()) {
        events.send(VEYRA_DL_FAILURE);
        events.send(VEYRA_DL_END);
        return Result::Busy;
    }
    DownloadFlag flag;
    const auto image = path ? loadImageFile(path) : ImageResult{{}, ImageError{0, "no path"}};
    // Comes before the session is looked up, so a bad file is reported even with no port open and
    // never reaches the module.
    if (!image.ok()) {
        events.send(VEYRA_DL_FILE_ERROR);
        events.send(VEYRA_DL_END);
        return Result::BadArgument;
    }
    const auto session = Library::instance().session();
    if (session)
        Library::instance().settleOwedAbort(*session);
    const Result r = session ? runUpgrade(*session, image.image, target, events) : Result::NotOpen;
    events.send(r == Result::Ok ? VEYRA_DL_SUCCESS : VEYRA_DL_FAILURE);
    // The flag is still held here, so a request made from this callback gets Busy.
    events.send(VEYRA_DL_END);
    return r;
}

} // namespace veyra::sdk
