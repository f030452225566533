#include "CalibrationRun.h"

#include "LibraryScale.h"
#include "UiHandOver.h"
#include "VeyraLib.h"

#include <condition_variable>
#include <mutex>
#include <optional>

// Shared by the UI thread and the run's thread.
struct CalibrationRun::State {
    explicit State(View v) : view(std::move(v)) {}

    // UI thread only.
    View view;
    bool viewGone = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;              // guarded: the person stopped, or the dialog is going
    bool abandoned = false;         // guarded: the dialog is going; no step of the UI runs for it
    std::optional<bool> answer;     // guarded: the person's answer to what was asked last
    std::optional<int> learnResult; // guarded: the window sent the point asked for last

    // Runs `step` on the UI thread unless the dialog has gone by then.
    static void show(const std::shared_ptr<State>& state, std::function<void(State&)> step)
    {
        UiHandOver::post([state, step = std::move(step)](TfrmMain&) {
            if (!state->viewGone)
                step(*state);
        });
    }

    // On the run's thread: shows a question and waits for the person's answer; false when stopped.
    static bool ask(const std::shared_ptr<State>& state, std::function<void(State&)> question)
    {
        {
            std::lock_guard lock(state->mutex);
            state->answer.reset();
        }
        show(state, std::move(question));
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->answer || state->stop; });
        return !state->stop && state->answer.value_or(false);
    }

    [[nodiscard]] bool stopped()
    {
        std::lock_guard lock(mutex);
        return stop;
    }
};

namespace {

using State = CalibrationRun::State;

// The module through the library; each point sent by the window on the UI thread, as its
// other changes are (inside the unprotected state, in the service record).
class WindowScale final : public LibraryCalibrationScale {
  public:
    explicit WindowScale(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    [[nodiscard]] int learn(const LearnPoint& point) override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->learnResult.reset();
        }
        UiHandOver::post([state = m_state, point](TfrmMain&) {
            const int result = state->viewGone ? VEYRA_ERR_UNDECLARED : state->view.learn(point);
            {
                std::lock_guard lock(state->mutex);
                state->learnResult = result;
            }
            state->changed.notify_all();
        });
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->learnResult || m_state->abandoned; });
        return m_state->learnResult.value_or(VEYRA_ERR_UNDECLARED);
    }

  private:
    std::shared_ptr<State> m_state;
};

// The person at the dialog. The dialog says each state in the window's language from the
// prompts and the outcome themselves, so the terminal's lines (tell) are not shown; the
// window's plan always carries the check load's mass, so it is never asked for.
class DialogGuide final : public CalibrationGuide {
  public:
    explicit DialogGuide(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    [[nodiscard]] bool ready(const CalibrationPrompt& prompt) override
    {
        return State::ask(m_state, [prompt](State& s) { s.view.prompt(prompt); });
    }
    [[nodiscard]] std::optional<double> checkMass(const CalibrationPrompt&) override { return std::nullopt; }
    void tell(const QString&) override {}
    [[nodiscard]] bool stopRequested() override { return m_state->stopped(); }
    [[nodiscard]] bool redo(const CalibrationOutcome& failed) override
    {
        return State::ask(m_state, [failed](State& s) { s.view.redoOffered(failed); });
    }

  private:
    std::shared_ptr<State> m_state;
};

} // namespace

CalibrationRun::CalibrationRun(View view)
{
    // The end is shown on the UI thread, which knows the run is over from then on.
    view.finished = [this, finished = view.finished](const CalibrationOutcome& outcome) {
        m_running = false;
        finished(outcome);
    };
    m_state = std::make_shared<State>(std::move(view));
}

CalibrationRun::~CalibrationRun()
{
    m_state->viewGone = true;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
        m_state->abandoned = true;
    }
    m_state->changed.notify_all();
    join();
}

bool CalibrationRun::start(const CalibrationPlan& plan)
{
    if (m_running)
        return false;
    join(); // the last run has shown its end: its thread is ending or has ended
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = false;
        m_state->answer.reset();
    }
    m_running = true;
    m_thread = std::thread([state = m_state, plan] {
        WindowScale scale(state);
        DialogGuide guide(state);
        GuidedCalibration calibration(scale, guide);
        const CalibrationOutcome outcome = calibration.calibrate(plan);
        State::show(state, [outcome](State& s) { s.view.finished(outcome); });
    });
    return true;
}

void CalibrationRun::answer(bool yes)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->answer = yes;
    }
    m_state->changed.notify_all();
}

void CalibrationRun::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
}

void CalibrationRun::join()
{
    if (m_thread.joinable())
        m_thread.join();
}
