#include "platform/win/event_log_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/event_message.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/environment.h"
#include "tests/win/support/event_trace.h"
#include "tests/win/support/files.h"

namespace {

using platform::win::EventLogSink;
using platform::win::openEventLogSink;

constexpr wchar_t kTestSource[] = L"QuarvelSinkTest";

std::shared_ptr<EventLogSink> openTestSink() {
    auto sink = openEventLogSink(kTestSource);
    EXPECT_TRUE(sink.ok()) << sink.error().message();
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
                    const bool wasClosed = closed.load();
                    const auto err = (t % 2) ? sink->Error(1, "racing") : sink->Info(5, "racing");
                    if (wasClosed) {
                        EXPECT_TRUE(err) << "written after Close";
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        // A report in progress may be left to close the source itself.
        (void)sink->Close();
        closed = true;
        for (auto& r : reporters) r.join();
    }
}

// The reports the case below finds in Wine's trace; it runs only as the
// traced child of event_log_trace_test.sh.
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

struct ExpectedReport {
    std::uint16_t type;
    std::uint32_t eventId;
    std::string text;  // as Wine traces it; of a cut string, its start
    bool cut;
};

// Each report once, in order: its type, category 0, the id, no SID, one
// string, no raw data. A NUL shows as U+FFFD and the text after it stays;
// 2 * 31839 + 3 characters are two full pieces and the rest, all
// information. Nothing after Close.
TEST(EventLogSinkTrace, ShowsEachReportOnceAndNothingAfterClose) {
    const auto file = qvl_test::environmentVariable(L"QVL_EVENTLOG_TRACE");
    if (!file) GTEST_SKIP() << "runs only under event_log_trace_test.sh, which traces the child case";
    const std::string trace = qvl_test::readWholeFile(qvl_test::windowsPath(*file));
    ASSERT_NE(trace.find("[       OK ] EventLogSinkChild.Reports"), std::string::npos) << trace;
    const auto reports = qvl_test::parseReportTrace(trace);
    ASSERT_TRUE(reports.ok()) << reports.error().message();

    const std::string pieceStart(16, 'L');
    const ExpectedReport expected[] = {{0x0004, 5, "first line", false},
                                       {0x0001, 1, "Service Exited: exit status 3", false},
                                       {0x0004, 5, "nul\\fffdafter", false},
                                       {0x0004, 5, pieceStart, true},
                                       {0x0004, 5, pieceStart, true},
                                       {0x0004, 5, "LLL", false}};
    ASSERT_EQ(reports.value().size(), std::size(expected)) << trace;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        const qvl_test::TracedReport& report = reports.value()[i];
        EXPECT_EQ(report.type, expected[i].type);
        EXPECT_EQ(report.category, 0u);
        EXPECT_EQ(report.eventId, expected[i].eventId);
        EXPECT_FALSE(report.userSid);
        EXPECT_EQ(report.stringCount, 1u);
        EXPECT_EQ(report.dataSize, 0u);
        ASSERT_EQ(report.strings.size(), 1u);
        EXPECT_EQ(report.strings[0].cut, expected[i].cut);
        if (expected[i].cut) {
            EXPECT_EQ(report.strings[0].text.rfind(expected[i].text, 0), 0u);
            EXPECT_EQ(report.strings[0].text.find_first_not_of('L'), std::string::npos);
        } else {
            EXPECT_EQ(report.strings[0].text, expected[i].text);
        }
    }
    const std::size_t deregistered = trace.find("DeregisterEventSource");
    ASSERT_NE(deregistered, std::string::npos);
    EXPECT_EQ(trace.find("DeregisterEventSource", deregistered + 1), std::string::npos);
    EXPECT_GT(deregistered, trace.rfind("ReportEventW"));
    EXPECT_EQ(trace.find("after close"), std::string::npos);
}

// The trace reader takes Wine 8's lines and refuses, naming the line, any
// other shape of a line about ReportEventW: another Wine fails clearly.
struct TraceCase {
    const char* name;
    std::string trace;
    std::size_t reports;  // when read
    const char* refusal;  // in the message when refused; nullptr: read
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

const std::string kCall = "0024:fixme:advapi:ReportEventW (00000000CAFE4242,0x0004,0x0000,0x00000005,"
                          "0000000000000000,0x0001,0x00000000,000000000021F790,0000000000000000): stub\n";

class EventReportTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(EventReportTrace, ReadsWine8AndRefusesOtherShapes) {
    const auto read = qvl_test::parseReportTrace(GetParam().trace);
    if (GetParam().refusal == nullptr) {
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_EQ(read.value().size(), GetParam().reports);
    } else {
        ASSERT_FALSE(read.ok());
        EXPECT_THAT(read.error().message(), ::testing::HasSubstr(GetParam().refusal));
        EXPECT_THAT(read.error().message(), ::testing::HasSubstr("Wine 8"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EventReportTrace,
    ::testing::Values(
        TraceCase{"Wine8", kCall + "0024:trace:eventlog:ReportEventW L\"a\"\n", 1, nullptr},
        TraceCase{"ThreadsInterleaved",
                  kCall + "0030:trace:other:Call x\n" + "0028" + kCall.substr(4) +
                      "0024:trace:eventlog:ReportEventW L\"a\"\n0028:trace:eventlog:ReportEventW L\"b\"...\n",
                  2, nullptr},
        TraceCase{"EmptyStringHasNoLine", kCall, 1, nullptr},
        TraceCase{"NothingReported", "0024:fixme:advapi:RegisterEventSourceW ((null),L\"Q\"): stub\n", 0, nullptr},
        TraceCase{"ArgumentsOtherwise", "0024:fixme:advapi:ReportEventW (0x1,4,0,5): stub\n", 0, "other arguments"},
        TraceCase{"CallOnAnotherChannel", "0024:trace:advapi:ReportEventW (00000000CAFE4242,...)\n", 0,
                  "names ReportEventW otherwise"},
        TraceCase{"StringOfNoCall", "0024:trace:eventlog:ReportEventW L\"a\"\n", 0, "string of no report"},
        TraceCase{"StringAtAnotherLevel", kCall + "0024:err:eventlog:ReportEventW L\"a\"\n", 0,
                  "at another level"},
        TraceCase{"StringUnquoted", kCall + "0024:trace:eventlog:ReportEventW L\"a\n", 0, "no closing quote"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
