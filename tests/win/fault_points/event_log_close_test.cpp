// Closing the event-log sink while a report hangs in the event log: the
// close (and with it the service stop) does not hang, and the source is
// closed once, after the report, never under it.
#include <future>

#include <gtest/gtest.h>

#include "platform/win/event_log_sink.h"
#include "tests/win/support/faults/fault_control.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;
using platform::win::FaultSite;

TEST(EventLogSinkClose, GivesUpOnAHungReportAndTheReportClosesTheSource) {
    faults::ScopedStall stall(FaultSite::EventLogReport, 1);
    auto opened = platform::win::openEventLogSink(L"QuarvelSinkTest");
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    const auto sink = opened.value();
    std::future<platform::Error> report;
    std::future<platform::Error> closing;
    struct Releaser {
        faults::ScopedStall& stall;
        ~Releaser() { stall.release(); }
    } releaser{stall};

    const unsigned closedBefore = faults::reached(FaultSite::EventLogClose);
    report = std::async(std::launch::async, [&] { return sink->Info(5, "held in the event log"); });
    ASSERT_TRUE(stall.waitUntilHeld(30000));
    closing = std::async(std::launch::async, [&] { return sink->Close(); });
    ASSERT_EQ(closing.wait_for(kPatience), std::future_status::ready) << "Close waited for the hung report";
    EXPECT_TRUE(closing.get()) << "Close gave up, and says so";
    EXPECT_TRUE(sink->Info(5, "after close")) << "a report after Close was not refused";
    EXPECT_EQ(faults::reached(FaultSite::EventLogClose), closedBefore) << "closed under the report";

    stall.release();
    ASSERT_EQ(report.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(report.get());
    EXPECT_EQ(faults::reached(FaultSite::EventLogClose), closedBefore + 1) << "not closed once after the report";
    EXPECT_FALSE(sink->Close()) << "a later Close finds it closed";
    EXPECT_EQ(faults::reached(FaultSite::EventLogClose), closedBefore + 1);
}

}  // namespace
}  // namespace qvl_test
