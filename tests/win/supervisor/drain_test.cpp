// Output near the end of a run, and streams that outlast the daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/event_message.h"
#include "platform/core/line_scanner.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

std::size_t indexOf(const std::vector<LoggedEvent>& events, const RecordingSink::Predicate& match) {
    return static_cast<std::size_t>(std::find_if(events.begin(), events.end(), match) - events.begin());
}

// Lines written right before the exit reach the sink before the run
// reports its end. The sink is slow, so much of the output is still in the
// pipe when the daemon has ended.
TEST(RunEnd, LastOutputIsRelayedBeforeTheEndIsLogged) {
    Supervision s("flood 2000\nraw-err last words\nexit 7\n");
    s.sink().setInfoDelay(std::chrono::milliseconds(1));
    s.start();
    ASSERT_TRUE(s.sink().waitFor(anyError()));
    const auto events = s.sink().events();
    const auto end = indexOf(events, errorEvent(1, "Service Exited: exit status 7"));
    ASSERT_LT(end, events.size());
    EXPECT_LT(indexOf(events, outputLine("flood 2000")), end);
    EXPECT_LT(indexOf(events, outputLine("last words")), end);
    EXPECT_EQ(s.sink().count(outputStartingWith("flood ")), 2000u);
}

// A grandchild inherits the daemon's output pipes and keeps them open. The
// run still ends, with all the daemon wrote (an unterminated last line
// included), and the grandchild's later output is simply not read.
TEST(RunEnd, GrandchildHoldingThePipesDoesNotHoldTheRun) {
    Supervision s("spawn-holder\nout before\nraw-out tail\nexit 4\n");
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputStartingWith("holder ")));
    unsigned long holder = 0;
    for (const auto& line : s.sink().outputLines()) holder = std::max(holder, numberAfter(line, "holder "));
    ASSERT_NE(holder, 0u);

    const bool ended = s.sink().waitFor(errorEvent(1, "Service Exited: exit status 4"));
    const bool holderStillRunning = !processGone(holder, daemonFixture(), std::chrono::milliseconds(0));
    endProcess(holder, daemonFixture());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(holderStillRunning);
    const auto events = s.sink().events();
    const auto end = indexOf(events, errorEvent(1, "Service Exited: exit status 4"));
    ASSERT_LT(end, events.size());
    EXPECT_LT(indexOf(events, outputLine("before")), end);
    EXPECT_LT(indexOf(events, outputLine("tail")), end);
}

// A stop while the relay is held up by a sink far slower than the daemon,
// with the pipes full: the run still ends soon (what the pipes hold gets
// the drain bound, the rest is dropped), and the terminated daemon's end is
// logged.
TEST(RunEnd, AStopEndsTheRunEvenWhileASlowSinkHoldsTheRelay) {
    Supervision s("flood 1000000\nwait-forever\n");
    s.sink().setInfoDelay(std::chrono::milliseconds(200));
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputLine("flood 1")));
    ASSERT_TRUE(s.stop());
    EXPECT_TRUE(s.sink().waitFor(errorEvent(1, "Service Exited: exit status 1")));
}

class LongLine : public testing::TestWithParam<std::size_t> {};

// Pieces of at most the scanner's limit that join to the whole line, and
// the relay reads on.
TEST_P(LongLine, ArrivesWholeInPiecesAndLaterLinesFollow) {
    const std::size_t length = GetParam();
    Supervision s("long " + std::to_string(length) + "\nout after\nwait-forever\n");
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputLine("after")));
    auto lines = s.sink().outputLines();
    ASSERT_EQ(lines.back(), "after");
    lines.pop_back();
    std::string joined;
    for (const auto& piece : lines) {
        EXPECT_LE(piece.size(), platform::LineScanner::kMaxLine);
        joined += piece;
    }
    EXPECT_EQ(joined.size(), length);
    EXPECT_TRUE(joined == longLine(length)) << "the pieces differ from the line written";
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLine, testing::Values(65535, 65536, 65537, 200000));

// 30,000 three-byte characters: no piece ends inside one, so each event,
// converted on its own as the event log does, reads as its part of the line.
TEST(LongMultiByteLine, EventsReadAsTheLineWithNoReplacement) {
    const std::string ni = "\xe6\x97\xa5";  // U+65E5
    std::string line;
    for (int i = 0; i < 30000; ++i) line += ni;
    Supervision s("repeat 30000 \u65e5\nout after\nwait-forever\n");
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputLine("after")));
    auto pieces = s.sink().outputLines();
    ASSERT_EQ(pieces.back(), "after");
    pieces.pop_back();
    ASSERT_EQ(pieces.size(), 2u);
    std::string joined;
    std::wstring converted;
    for (const auto& piece : pieces) {
        EXPECT_LE(piece.size(), platform::LineScanner::kMaxLine);
        joined += piece;
        for (const auto& text : platform::eventMessagePieces(piece)) converted += text;
    }
    EXPECT_TRUE(joined == line) << "the pieces differ from the line written";
    EXPECT_EQ(converted.find(static_cast<wchar_t>(0xFFFD)), std::wstring::npos);
    EXPECT_TRUE(converted == std::wstring(30000, static_cast<wchar_t>(0x65E5))) << "the events read otherwise";
}

}  // namespace
}  // namespace qvl_test
