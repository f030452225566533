// The module's unprotected state as its factory reports show it (bit 5 of their flags), for the
// module session, whose protection the status bar's mark shows.
#include "FactoryFlags.h"
#include "ModuleSession.h"
#include "ReportFollower.h"

namespace {

class UnprotectedFromReports final : public ReportFollower {
  public:
    void follow(const StampedReport& report) override
    {
        if (report.sample.factory)
            ModuleSession::instance().noteUnprotected(
                (report.sample.factory->flags & FactoryFlags::SoftUnlocked) != 0);
    }
};

} // namespace

std::unique_ptr<ReportFollower> unprotectedFromReports(const FollowerRoom& /*room*/)
{
    return std::make_unique<UnprotectedFromReports>();
}
