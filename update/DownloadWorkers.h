// The worker threads of the running downloads: one per download, each running one job.
//
// A job owns nothing of the window and reaches it only through the hand-over. The
// threads are kept only so that the program can let them end before it does: a thread
// still inside the library at exit would run into a library and a tool being torn down.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class DownloadWorkers {
  public:
    DownloadWorkers();
    // Waits for the jobs as finish() does, with a bound of a few seconds.
    ~DownloadWorkers();
    DownloadWorkers(const DownloadWorkers&) = delete;
    DownloadWorkers& operator=(const DownloadWorkers&) = delete;

    // Runs `job` on a new thread and returns at once.
    void start(std::function<void()> job);
    // Jobs started and not yet returned.
    [[nodiscard]] int running() const;
    // Waits up to `wait` for every job to return and joins the threads. Threads whose job
    // is still running after that are let go, so nothing waits forever on a library call
    // that never returns. True when every job returned.
    bool finish(std::chrono::milliseconds wait);

  private:
    struct Shared;
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> ended; // guarded by Shared::mutex
    };
    // Joins the threads whose job has returned.
    void joinEnded();

    std::shared_ptr<Shared> m_shared;
    std::vector<Worker> m_workers;
};
