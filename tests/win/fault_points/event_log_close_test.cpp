// Closing the event-log sink while a report hangs in the event log: the
// close does not wait for it (a stop closes the sink before it ends the
// daemon), and the source is closed once, after the report, never under it.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/win/event_log_sink.h"
#include "tests/win/support/faults/fault_control.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;
using platform::win::FaultSite;

TEST(EventLogSinkClose, DoesNotWaitForAHungReportAndTheReportClosesTheSource) {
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
    // Close takes no wait at all; a second is far inside the 2 s it once
    // waited for a report, which held up the daemon's end.
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(1)), std::future_status::ready)
        << "Close waited for the hung report";
    EXPECT_TRUE(closing.get()) << "Close left the source to the report, and says so";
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
