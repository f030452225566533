/*
 * Passes library reports to subscribers: a callback turns its arguments into a sample, and publish
 * stamps it and calls the subscribers one after another. One mutex guards the subscriber list and
 * stays locked during those calls, so a slow subscriber holds up the publishing thread as well as
 * subscribe and cancel. A Subscription keeps a plain pointer to its hub and removes its entry when
 * destroyed.
 */
#include "ReportHub.h"

#include "ReportCopy.h"
#include "VeyraLibrary.h"

#include <algorithm>
#include <utility>

namespace {

// The text pointers live only for the call: each callback copies and decodes its report at once.
void VEYRA_CALL ModuleResultCallBack(const char* text, int length)
{
    if (length > 0)
        ReportHub::instance().publish(sampleFromModuleReport(reportTextFrom(text, length)));
}

void VEYRA_CALL OrvoResultCallBack(const char* text, int length)
{
    if (length > 0)
        ReportHub::instance().publish(sampleFromOrvoReport(reportTextFrom(text, length)));
}

void VEYRA_CALL FactoryResultCallBack(int WorkMode, int Flags, int UnitIndex, int /*unused*/,
                                      const char* NetWeight, const char* TareWeight, const char* GrossWeight,
                                      int TempR_Ad, int NetWei10X, int ZeroAd, int AdFilter, int RawAD)
{
    ReportHub::instance().publish(sampleFromFactoryReport(
        factoryReportFrom(WorkMode, Flags, UnitIndex, NetWeight, TareWeight, GrossWeight, TempR_Ad, NetWei10X,
                          ZeroAd, AdFilter, RawAD)));
}

} // namespace

ReportHub& ReportHub::instance()
{
    static ReportHub hub;
    return hub;
}

void ReportHub::registerCallBacks()
{
    (void)veyraSdk().Tamo_SetModuleCallBack(&ModuleResultCallBack);
    (void)veyraSdk().Tamo_SetOrvoCallBack(&OrvoResultCallBack);
    (void)veyraSdk().Tamo_SetCallBack("FACTORY", &FactoryResultCallBack);
}

ReportHub::Subscription ReportHub::subscribe(Subscriber subscriber)
{
    std::lock_guard lock(m_mutex);
    // Ids count up from 1 and are not given again after a cancel, so a subscription removes just
    // its own entry.
    m_subscribers.emplace_back(++m_lastId, std::move(subscriber));
    return Subscription(this, m_lastId);
}

void ReportHub::cancel(int id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_subscribers, [id](const auto& entry) { return entry.first == id; });
}

void ReportHub::publish(WeightSample sample)
{
    std::lock_guard lock(m_mutex);
    if (m_subscribers.empty())
        return;
    // Stamped under the lock, so the times follow the hand-out order even if two threads publish.
    const StampedReport report{m_clock.nowMs(), std::move(sample)};
    for (const auto& [id, subscriber] : m_subscribers)
        subscriber(report);
}

ReportHub::Subscription::Subscription(Subscription&& other) noexcept
    : m_hub(std::exchange(other.m_hub, nullptr)), m_id(other.m_id)
{
}

ReportHub::Subscription& ReportHub::Subscription::operator=(Subscription&& other) noexcept
{
    // Without this check a self-assignment would cancel the subscription it should keep.
    if (this != &other) {
        cancel();
        m_hub = std::exchange(other.m_hub, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

void ReportHub::Subscription::cancel()
{
    // Clearing the pointer first makes a second cancel, or the destructor of a moved-from object,
    // do nothing.
    if (auto* hub = std::exchange(m_hub, nullptr))
        hub->cancel(m_id);
}
