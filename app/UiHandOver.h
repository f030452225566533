// The one way from another thread to the main window on the UI thread.
//
// The library calls its report callbacks, and a download its progress
// callback, on threads of its own, and keeps calling them while the window is
// being destroyed (the link is never closed). Steps handed over for a window
// that is gone are dropped, and a thread waiting on one returns at once.
#pragma once

#include <functional>

class TfrmMain;

namespace UiHandOver {

using Step = std::function<void(TfrmMain&)>;

void attach(TfrmMain* window);
void detach(TfrmMain* window);

// Runs `step` with the window on the UI thread: at once when called there,
// otherwise later, in order behind the steps before it. Steps that pile up
// while the UI thread is busy run together in one turn of its event loop, so
// a burst of reports costs one repaint, not one each.
void post(Step step);

// Runs `step` on the UI thread and returns once it has run (true), or at once
// when the window is gone or goes before running it (false). Called on the UI
// thread it runs `step` directly.
bool runAndWait(Step step);

} // namespace UiHandOver
