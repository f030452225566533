// The window's guided calibration on a thread of its own: the steps of GuidedCalibration (the
// same code as `veyractl calibrate`), its readings queried through the library, its person a
// dialog. The thread waits for the person, and for the window to send each learning point, and
// hands everything the dialog shows to the UI thread through UiHandOver.
#pragma once

#include "GuidedCalibration.h"

#include <functional>
#include <memory>
#include <thread>

class CalibrationRun {
  public:
    // What the run needs of its dialog, each called on the UI thread.
    struct View {
        // Asks the person for the prompt's load; answer() goes on.
        std::function<void(const CalibrationPrompt& prompt)> prompt;
        // Offers to run the failed step again; answer() says whether.
        std::function<void(const CalibrationOutcome& failed)> redoOffered;
        // Sends the learning point as the window sends changes; the call's result.
        std::function<int(const LearnPoint& point)> learn;
        std::function<void(const CalibrationOutcome& outcome)> finished;
    };

    explicit CalibrationRun(View view);
    // Stops a run that is going on and waits for its thread; nothing is shown any more.
    ~CalibrationRun();
    CalibrationRun(const CalibrationRun&) = delete;
    CalibrationRun& operator=(const CalibrationRun&) = delete;

    // On the UI thread: starts the calibration; false while one is going on.
    bool start(const CalibrationPlan& plan);
    // On the UI thread: the person's answer to the prompt or the offer shown last.
    void answer(bool yes);
    // On the UI thread: the person stops the run. The step going on sends no point.
    void stop();
    // On the UI thread: a run was started and has not shown its end yet.
    [[nodiscard]] bool running() const { return m_running; }

    // What the UI thread and the run's thread share.
    struct State;

  private:
    void join();

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_running = false;
};
