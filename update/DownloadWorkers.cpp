#include "DownloadWorkers.h"

#include <condition_variable>
#include <mutex>

namespace {
// Time the library gets at exit to return from a download once its port is closed.
constexpr std::chrono::seconds kExitWait{10};
} // namespace

// Outlives the workers object when a thread is let go.
struct DownloadWorkers::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

DownloadWorkers::DownloadWorkers() : m_shared(std::make_shared<Shared>()) {}

DownloadWorkers::~DownloadWorkers()
{
    finish(kExitWait);
}

void DownloadWorkers::start(std::function<void()> job)
{
    joinEnded();
    auto ended = std::make_shared<bool>(false);
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->running;
    }
    std::thread thread([shared = m_shared, ended, job = std::move(job)] {
        job();
        {
            std::lock_guard lock(shared->mutex);
            --shared->running;
            *ended = true;
        }
        shared->changed.notify_all();
    });
    m_workers.push_back({std::move(thread), std::move(ended)});
}

int DownloadWorkers::running() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->running;
}

void DownloadWorkers::joinEnded()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (*it->ended) {
                ended.push_back(std::move(it->thread));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& thread : ended)
        thread.join(); // its job has returned: the thread is on its way out
}

bool DownloadWorkers::finish(std::chrono::milliseconds wait)
{
    bool allEnded = false;
    {
        std::unique_lock lock(m_shared->mutex);
        const auto noneRunning = [&] { return m_shared->running == 0; };
        // Threads let go before are not waited for again.
        allEnded = m_workers.empty() ? noneRunning() : m_shared->changed.wait_for(lock, wait, noneRunning);
    }
    joinEnded();
    for (Worker& worker : m_workers)
        worker.thread.detach();
    m_workers.clear();
    return allEnded;
}
