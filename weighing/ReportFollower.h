// A follower of every live report the window takes that is a class of its own, beside the
// window's handlers: told of each report on the UI thread, oldest first, a screen frame's
// reports at a time, and then once of the newest, as the panels show it. It shows what it
// follows where the window gives it room (the status bar, say); the window owns it.
//
// A new one is its class with the function that makes it for the window, and its name in the
// list of weighing/uMainReports.cpp.
#pragma once

#include "ReportHub.h"

#include <memory>

class QMainWindow;

class ReportFollower {
  public:
    virtual ~ReportFollower() = default;
    // Every report, in the order they came.
    virtual void follow(const StampedReport& report) = 0;
    // After a frame's reports: the newest of them.
    virtual void frameShown(const WeightSample& /*newest*/) {}
};

// What each name of the window's list is: the function, in the follower's own file, that makes
// it for `window`.
using ReportFollowerMaker = std::unique_ptr<ReportFollower> (*)(QMainWindow& window);
