// The end of the relay once the daemon has ended, against pipes whose
// writing ends the test holds: it reads on for as long as data comes, gives
// up only a pipe that stays silent, never cuts off a slow sink, and a stop
// bounds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/context.h"
#include "tests/win/support/relayed_pipes.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBound{500};  // far beyond a scheduling delay

std::vector<std::string> numberedLines(const std::string& tag, unsigned count) {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < count; ++i) lines.push_back(tag + " " + std::to_string(i));
    return lines;
}

// A writer that keeps the pipe busy, but never for as long as the bound
// without a line, and for much longer than the bound in all.
TEST(OutputRelayEnd, ReadsOnForAsLongAsDataComes) {
    RelayedPipes pipes;
    ASSERT_NE(pipes.relay(), nullptr) << pipes.error().message();
    pipes.close(RelayedPipes::kErr);
    // A line every 100 ms for 3 s: ten times the gap, six times the bound.
    std::thread writer([&pipes] {
        for (const auto& line : numberedLines("tick", 30)) {
            ::Sleep(100);
            if (!pipes.write(RelayedPipes::kOut, line + "\n")) return;
        }
        pipes.close(RelayedPipes::kOut);
    });
    pipes.relay()->finish(platform::Context::background(), kBound);
    writer.join();
    EXPECT_EQ(pipes.lines(), numberedLines("tick", 30));
}

// Both pipes held open and idle (a grandchild holding them): the relay
// ends, with what came before, an unterminated last line included, and lets
// go of the pipes.
TEST(OutputRelayEnd, GivesUpAPipeThatStaysSilent) {
    RelayedPipes pipes;
    ASSERT_NE(pipes.relay(), nullptr) << pipes.error().message();
    ASSERT_TRUE(pipes.write(RelayedPipes::kOut, "before\ntail"));
    ASSERT_TRUE(pipes.write(RelayedPipes::kErr, "err before\n"));
    pipes.relay()->finish(platform::Context::background(), kBound);
    auto lines = pipes.lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"before", "err before", "tail"}));
    EXPECT_FALSE(pipes.write(RelayedPipes::kOut, "later\n")) << "the relay still holds the pipe";
    EXPECT_FALSE(pipes.write(RelayedPipes::kErr, "later\n")) << "the relay still holds the pipe";
}

// Far more than the pipe and the relay hold, relayed far slower than the
// bound: nothing is cut off, every line arrives in order.
TEST(OutputRelayEnd, ASlowSinkIsNeverCutOff) {
    constexpr unsigned kLines = 2000;  // 200 KB
    RelayedPipes pipes(milliseconds(2));
    ASSERT_NE(pipes.relay(), nullptr) << pipes.error().message();
    pipes.close(RelayedPipes::kErr);
    std::thread writer([&pipes] {
        for (const auto& line : numberedLines("slow", kLines)) {
            if (!pipes.write(RelayedPipes::kOut, line + std::string(100 - line.size() - 1, '.') + "\n")) return;
        }
        pipes.close(RelayedPipes::kOut);
    });
    pipes.relay()->finish(platform::Context::background(), kBound);
    writer.join();
    const auto lines = pipes.lines();
    ASSERT_EQ(lines.size(), kLines);
    for (unsigned i = 0; i < kLines; ++i) {
        const std::string head = "slow " + std::to_string(i);
        ASSERT_EQ(lines[i], head + std::string(100 - head.size() - 1, '.')) << i;
    }
}

// A writer that never stops (a grandchild flooding the pipes): once the run
// is stopped the relay ends anyway, and lets go of the pipe, so the writer
// sees it closed.
TEST(OutputRelayEnd, AStopEndsItWhileDataStillComes) {
    RelayedPipes pipes;
    ASSERT_NE(pipes.relay(), nullptr) << pipes.error().message();
    std::atomic<bool> writing{true};
    std::thread writer([&pipes, &writing] {
        const std::string line(99, 'f');
        while (pipes.write(RelayedPipes::kOut, line + "\n")) {
        }
        writing = false;
    });
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    std::thread stopper([cancel = cancel] {
        ::Sleep(300);
        cancel();
    });
    pipes.relay()->finish(context, kBound);
    stopper.join();
    // The writer's next write fails once the relay has let go of the pipe.
    for (int i = 0; i < 1000 && writing; ++i) ::Sleep(10);
    const bool stillWriting = writing;
    pipes.close(RelayedPipes::kOut);
    writer.join();
    EXPECT_FALSE(stillWriting) << "the relay still reads the pipe after the stop";
    EXPECT_FALSE(pipes.lines().empty());
}

}  // namespace
}  // namespace qvl_test
