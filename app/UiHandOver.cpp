#include "UiHandOver.h"

#include "uMain.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// A child of the window, so on the UI thread; its queued signal asks for a drain. Only
// the steps cross threads, under g_mutex. (A functor posted with invokeMethod would be
// made on the posting thread and read on the UI thread with nothing but Qt's own queue
// between: ThreadSanitizer cannot see that hand-over and reports a race.)
class DrainRequests : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
  signals:
    void requested();
};

std::mutex g_mutex;
TfrmMain* g_window = nullptr;             // guarded by g_mutex
DrainRequests* g_drainRequests = nullptr; // guarded by g_mutex; owned by g_window
std::deque<UiHandOver::Step> g_steps;     // guarded by g_mutex: waiting for the UI thread
bool g_drainPosted = false;               // guarded by g_mutex: a drain is queued on the window

bool onUiThread(const TfrmMain* window)
{
    return QThread::currentThread() == window->thread();
}

// Runs on the UI thread: everything handed over until now, in order.
void drain()
{
    std::deque<UiHandOver::Step> steps;
    TfrmMain* window = nullptr;
    {
        std::lock_guard lock(g_mutex);
        steps.swap(g_steps);
        g_drainPosted = false;
        window = g_window;
    }
    for (UiHandOver::Step& step : steps) {
        if (!window)
            break;
        step(*window);
        std::lock_guard lock(g_mutex);
        window = g_window; // a step may have closed the window
    }
}

// Queues `step` for the UI thread; false (and `step` dropped) when there is no window.
// Called with g_mutex held.
bool enqueueLocked(UiHandOver::Step step)
{
    if (!g_window)
        return false;
    g_steps.push_back(std::move(step));
    if (!g_drainPosted) {
        g_drainPosted = true;
        // Events still queued when the window is destroyed are discarded with it.
        emit g_drainRequests->requested();
    }
    return true;
}

// Tells a waiting thread that its step has run or will never run: signalled when
// the last copy of the queued step is destroyed, whichever way that happens.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
};
struct CompletionGuard {
    std::shared_ptr<Completion> completion;
    ~CompletionGuard()
    {
        {
            std::lock_guard lock(completion->mutex);
            completion->finished = true;
        }
        completion->done.notify_all();
    }
};

} // namespace

void UiHandOver::attach(TfrmMain* window)
{
    auto* requests = new DrainRequests(window);
    QObject::connect(requests, &DrainRequests::requested, requests, &drain, Qt::QueuedConnection);
    std::lock_guard lock(g_mutex);
    g_window = window;
    g_drainRequests = requests;
}

void UiHandOver::detach(TfrmMain* window)
{
    std::deque<Step> dropped;
    {
        std::lock_guard lock(g_mutex);
        if (g_window != window)
            return;
        g_window = nullptr;
        g_drainRequests = nullptr;
        g_drainPosted = false;
        dropped.swap(g_steps);
    }
    // Destroyed outside the lock: this releases threads waiting on them.
}

void UiHandOver::post(Step step)
{
    TfrmMain* window = nullptr;
    {
        std::lock_guard lock(g_mutex);
        window = g_window;
        if (!window || !onUiThread(window)) {
            enqueueLocked(std::move(step));
            return;
        }
    }
    step(*window);
}

bool UiHandOver::runAndWait(Step step)
{
    auto completion = std::make_shared<Completion>();
    TfrmMain* window = nullptr;
    {
        std::lock_guard lock(g_mutex);
        window = g_window;
        if (window && !onUiThread(window)) {
            auto guard = std::make_shared<CompletionGuard>();
            guard->completion = completion;
            enqueueLocked([guard, step = std::move(step)](TfrmMain& target) {
                step(target);
                std::lock_guard ran(guard->completion->mutex);
                guard->completion->ran = true;
            });
            window = nullptr; // handed over: wait below
        } else if (!window) {
            return false;
        }
    }
    if (window) { // already on the UI thread
        step(*window);
        return true;
    }
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
    return completion->ran;
}

#include "UiHandOver.moc"
