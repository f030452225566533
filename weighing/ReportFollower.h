// A follower of every live report the window takes that is a class of its own, beside the
// window's handlers: told of each report on the UI thread, oldest first, a screen frame's
// reports at a time, and then once of the newest, as the panels show it. It shows what it
// follows where the window gives it room (the status bar, say); the window owns it.
//
// A new one is a file of weighing/followers/ (built by its name) with its class and the function
// that makes it for the window, and that function's name in the list of weighing/uMainReports.cpp.
#pragma once

#include "ReportHub.h"

#include <QString>

#include <functional>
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

// What the window gives a follower: itself, to show what it follows in, and its texts as the
// language file words them (section [Extras]: the key, and the built-in text without one). It
// lasts while the makers run: a follower keeps a copy of what it needs.
struct FollowerRoom {
    QMainWindow& window;
    std::function<QString(const QString& key, const QString& builtIn)> text;
};

// What each name of the window's list is: the function, in the follower's own file, that makes
// it for the window.
using ReportFollowerMaker = std::unique_ptr<ReportFollower> (*)(const FollowerRoom& room);
