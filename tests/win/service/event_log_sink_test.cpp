/*
 * Exercises the event-log sink with reports before and after Close, messages of awkward length or
 * content, and reports racing Close from several threads. The tests get their sinks from one
 * helper and share none. Reports and Close return an error that tests true on failure, so
 * EXPECT_FALSE means the call succeeded.
 */
#include "platform/win/event_log_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/event_message.h"
#include "tests/win/support/environment.h"

namespace {

using platform::win::EventLogSink;
using platform::win::openEventLogSink;

constexpr wchar_t kTestSource[] = L"QuarvelSinkTest";

std::shared_ptr<EventLogSink> openTestSink() {
    auto sink = openEventLogSink(kTestSource);
    EXPECT_TRUE(sink.ok()) << sink.error().message();
    // Null after a failed open, which the expectation above has already recorded; callers must
    // check the pointer before they use it.
    return sink.ok() ? sink.value() : nullptr;
}

TEST(EventLogSink, ReportsAfterCloseAreRefused) {
    auto sink = openTestSink();
    ASSERT_TRUE(sink);
    EXPECT_FALSE(sink->Info(5, "before close"));
    EXPECT_FALSE(sink->Close());
    EXPECT_TRUE(sink->Info(5, "after close"));
    EXPECT_TRUE(sink->Error(1, "after close"));
    EXPECT_FALSE(sink->Close()) << "a second Close does nothing";
}

TEST(EventLogSink, LongAndNulMessagesAreReported) {
    auto sink = openTestSink();
    ASSERT_TRUE(sink);
    EXPECT_FALSE(sink->Info(5, std::string(2 * platform::kMaxInsertionStringLength + 3, 'L')));
    // The explicit length 3 keeps the NUL and the 'b'; built from the literal alone, the string
    // would end after 'a'.
    EXPECT_FALSE(sink->Error(1, std::string("a\0b", 3)));
    EXPECT_FALSE(sink->Info(5, ""));
    EXPECT_FALSE(sink->Info(5, "\xff\xfe not UTF-8"));
    EXPECT_FALSE(sink->Close());
}

// Reports from several threads while Close runs: none may use the handle
// once it is deregistered (a crash or a success after Close shows it).
TEST(EventLogSink, ReportsRacingCloseDoNotCrash) {
    for (int round = 0; round < 20; ++round) {
        auto sink = openTestSink();
        ASSERT_TRUE(sink);
        std::atomic<bool> closed{false};
        std::vector<std::thread> reporters;
        for (int t = 0; t < 6; ++t) {
            reporters.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    // Read before the report, and set only once Close has returned: true here
                    // proves the report began after Close. Read afterwards, it could condemn a
                    // report that had rightly succeeded before.
                    const bool wasClosed = closed.load();
                    const auto err = (t % 2) ? sink->Error(1, "racing") : sink->Info(5, "racing");
                    if (wasClosed) {
                        EXPECT_TRUE(err) << "written after Close";
                    }
                }
            });
        }
        // Waits 0 to 3 ms, so that Close can meet the reporters at different points; round 6, for
        // example, waits 2 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        EXPECT_FALSE(sink->Close());
        closed = true;
        for (auto& r : reporters) r.join();
    }
}

// Reports whose text event_log_trace_test.sh checks in Wine's event-log
// trace; skipped in ordinary runs.
TEST(EventLogSinkChild, Reports) {
    if (!qvl_test::environmentVariable(L"QVL_EVENTLOG_CHILD")) GTEST_SKIP() << "runs only as the traced child";
    auto sink = openTestSink();
    ASSERT_TRUE(sink);
    (void)sink->Info(5, "first line");
    (void)sink->Error(1, "Service Exited: exit status 3");
    (void)sink->Info(5, std::string("nul\0after", 9));
    (void)sink->Info(5, std::string(2 * platform::kMaxInsertionStringLength + 3, 'L'));
    (void)sink->Close();
    (void)sink->Info(5, "after close");
    (void)sink->Error(1, "after close");
}

}  // namespace
