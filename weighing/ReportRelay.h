// Hands live reports from the library's thread to the main window on the UI thread.
//
// The library may call the report callbacks on a thread of its own, and keeps
// calling them while the window is being destroyed (the link is never closed).
// Reports for a window that is gone are dropped.
#pragma once

#include <functional>

class TfrmMain;

namespace ReportRelay {

void attach(TfrmMain* window);
void detach(TfrmMain* window);

// Runs `show` with the window on the UI thread: at once when called there,
// otherwise queued behind the reports before it.
void post(std::function<void(TfrmMain&)> show);

} // namespace ReportRelay
