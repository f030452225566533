#include "ModuleLink.h"

#include "LibraryText.h"
#include "ReplyArea.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kAnswerTries = 5;

// Closes the port after a wait unless told first that the answer came; a closed port ends
// the library's wait for the answer at once (as a download is stopped).
class CloseAfter {
  public:
    explicit CloseAfter(std::chrono::milliseconds wait)
        : m_thread([this, wait] {
              std::unique_lock lock(m_mutex);
              if (m_answered.wait_for(lock, wait, [this] { return m_done; }))
                  return;
              (void)veyraSdk().Tamo_Close();
              m_closed = true;
          })
    {
    }
    ~CloseAfter() { answered(); }
    CloseAfter(const CloseAfter&) = delete;
    CloseAfter& operator=(const CloseAfter&) = delete;

    // The answer (or a failure) came; true when the port was closed before.
    bool answered()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_answered.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_closed;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_done = false;   // guarded by m_mutex
    bool m_closed = false; // written by the thread before it ends
    std::thread m_thread;  // last: started once the rest is set up
};

} // namespace

ModuleLink::~ModuleLink()
{
    close();
}

int ModuleLink::open(const QString& openText)
{
    const QByteArray text = toLibraryText(openText);
    const int result = veyraSdk().Tamo_Open(text.constData());
    m_open = result == VEYRA_OK;
    return result;
}

int ModuleLink::awaitModule()
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    return readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()); },
        kAnswerTries);
}

int ModuleLink::answerWithin(std::chrono::milliseconds wait)
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    CloseAfter closer(wait);
    const int result = veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data());
    if (!closer.answered())
        return result;
    m_open = false;
    return VEYRA_ERR_TIMEOUT;
}

void ModuleLink::close()
{
    if (m_open)
        (void)veyraSdk().Tamo_Close();
    m_open = false;
}
