// Every live report of the device library, in one stream. The three report callbacks are
// registered with the library once; each report is copied out of its callback, decoded into
// one sample and stamped with the time it came, once, on the library's thread, and then handed
// to every subscriber there, in the order they subscribed.
//
// A subscriber runs on the library's thread and before the next report: one that writes a
// file or a queue writes it then, so that nothing is lost when the program stops; one that
// shows something hands the report to its own thread itself (the window through UiHandOver).
// Subscribing and cancelling wait for a report being handed out, so that after cancelling
// no report reaches the subscriber any more; neither may be done from inside a subscriber.
#pragma once

#include "ReportClock.h"
#include "WeightSample.h"

#include <functional>
#include <mutex>
#include <vector>

// One report as the hub hands it out.
struct StampedReport {
    qint64 timeMs = 0; // when it came, milliseconds since 1970 UTC (never running backwards)
    WeightSample sample;
};

class ReportHub {
  public:
    using Subscriber = std::function<void(const StampedReport& report)>;

    // Ends a subscription when it goes.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }
        void cancel();

      private:
        friend class ReportHub;
        Subscription(ReportHub* hub, int id) : m_hub(hub), m_id(id) {}
        ReportHub* m_hub = nullptr;
        int m_id = 0;
    };

    // The hub of the device library the program loaded.
    [[nodiscard]] static ReportHub& instance();

    // Hands the library the hub's three report callbacks, in the order module, Orvo, factory
    // (the "FACTORY" kind). Their results are not examined: a library that lacks one answers
    // VEYRA_ERR_NO_LIBRARY and simply never reports.
    void registerCallBacks();

    [[nodiscard]] Subscription subscribe(Subscriber subscriber);

    // A report as the callbacks hand it out: stamped now and given to every subscriber.
    // The callbacks call this; tests and benchmarks may too.
    void publish(WeightSample sample);

  private:
    void cancel(int id);

    std::mutex m_mutex; // held while a report is handed out
    std::vector<std::pair<int, Subscriber>> m_subscribers;
    int m_lastId = 0;
    const ReportClock m_clock;
};
