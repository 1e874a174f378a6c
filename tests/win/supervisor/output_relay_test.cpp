// The end of the relay once the daemon has ended, against pipes whose
// writing ends the test holds: it relays what the pipes held then, gives up
// at once a pipe that held nothing, never cuts off a slow sink, and a stop
// ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/support/relayed_pipes.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> numberedLines(const std::string& tag, unsigned count) {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < count; ++i) lines.push_back(tag + " " + std::to_string(i));
    return lines;
}

// The relay, with the stop coming 300 ms into it.
auto relayStoppedAfter300ms(RelayedPipes& pipes) {
    std::thread stopper([&pipes] {
        ::Sleep(300);
        pipes.stop();
    });
    auto ended = pipes.relay();
    stopper.join();
    return ended;
}

// What the pipes held when the daemon ended is relayed; a writer that goes
// on after that (a grandchild holding the pipes) holds the relay up by the
// read in flight at most, and then finds the pipe closed.
TEST(OutputRelayEnd, RelaysWhatThePipesHeldAtTheEndAndNotWhatCameLater) {
    RelayedPipes pipes;
    ASSERT_TRUE(pipes.opened()) << pipes.error().message();
    pipes.close(RelayedPipes::kErr);
    const auto held = numberedLines("held", 500);
    for (const auto& line : held) ASSERT_TRUE(pipes.write(RelayedPipes::kOut, line + "\n"));
    std::atomic<bool> refused{false};
    std::thread grandchild([&pipes, &refused] {
        for (const auto& line : numberedLines("later", 30)) {
            if (!pipes.write(RelayedPipes::kOut, line + "\n")) {
                refused = true;
                return;
            }
            ::Sleep(100);
        }
    });
    pipes.endDaemon();
    ASSERT_TRUE(pipes.relay().ok());
    grandchild.join();
    EXPECT_TRUE(refused) << "the relay read on for as long as data came";
    auto lines = pipes.lines();
    ASSERT_GE(lines.size(), held.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(held.size())), held);
    EXPECT_LE(lines.size() - held.size(), 1u) << "more than the read in flight came after the end";
}

// Both pipes held open and idle (a grandchild holding them): the relay
// ends at once, with what came before, an unterminated last line included,
// and lets go of the pipes.
TEST(OutputRelayEnd, GivesUpAPipeThatStaysSilent) {
    RelayedPipes pipes;
    ASSERT_TRUE(pipes.opened()) << pipes.error().message();
    ASSERT_TRUE(pipes.write(RelayedPipes::kOut, "before\ntail"));
    ASSERT_TRUE(pipes.write(RelayedPipes::kErr, "err before\n"));
    pipes.endDaemon();
    const auto ended = pipes.relay();
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    EXPECT_EQ(ended.value(), winservice::RelayEnd::Drained);
    auto lines = pipes.lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"before", "err before", "tail"}));
    EXPECT_FALSE(pipes.write(RelayedPipes::kOut, "later\n")) << "the relay still holds the pipe";
    EXPECT_FALSE(pipes.write(RelayedPipes::kErr, "later\n")) << "the relay still holds the pipe";
}

// Far more than the pipe and the relay hold, written before the end and
// relayed far slower than the bound: nothing is cut off, every line arrives
// in order.
TEST(OutputRelayEnd, ASlowSinkIsNeverCutOff) {
    constexpr unsigned kLines = 2000;  // 200 KB
    RelayedPipes pipes(milliseconds(2));
    ASSERT_TRUE(pipes.opened()) << pipes.error().message();
    pipes.close(RelayedPipes::kErr);
    std::thread writer([&pipes] {
        for (const auto& line : numberedLines("slow", kLines)) {
            if (!pipes.write(RelayedPipes::kOut, line + std::string(100 - line.size() - 1, '.') + "\n")) break;
        }
        // The writer's last write returns once its bytes are in the pipe,
        // as a daemon's before it ends.
        pipes.endDaemon();
    });
    const auto ended = pipes.relay();
    writer.join();
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    pipes.close(RelayedPipes::kOut);
    const auto lines = pipes.lines();
    ASSERT_EQ(lines.size(), kLines);
    for (unsigned i = 0; i < kLines; ++i) {
        const std::string head = "slow " + std::to_string(i);
        ASSERT_EQ(lines[i], head + std::string(100 - head.size() - 1, '.')) << i;
    }
}

// A writer that never stops while the daemon runs: a stop ends the relay
// anyway, and it lets go of the pipe, so the writer sees it closed.
TEST(OutputRelayEnd, AStopEndsItWhileDataStillComes) {
    RelayedPipes pipes;
    ASSERT_TRUE(pipes.opened()) << pipes.error().message();
    std::atomic<bool> writing{true};
    std::thread writer([&pipes, &writing] {
        const std::string line(99, 'f');
        while (pipes.write(RelayedPipes::kOut, line + "\n")) {
        }
        writing = false;
    });
    const auto ended = relayStoppedAfter300ms(pipes);
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    EXPECT_EQ(ended.value(), winservice::RelayEnd::Stopped);
    // The writer's next write fails once the relay has let go of the pipe.
    for (int i = 0; i < 1000 && writing; ++i) ::Sleep(10);
    const bool stillWriting = writing;
    pipes.close(RelayedPipes::kOut);
    writer.join();
    EXPECT_FALSE(stillWriting) << "the relay still reads the pipe after the stop";
    EXPECT_FALSE(pipes.lines().empty());
}

// A stop and a read that completed beside it: the stop is heard first, so
// a busy pipe never starves it, and no line is handed on after it.
TEST(OutputRelayEnd, AStopComesAheadOfAReadBesideIt) {
    RelayedPipes pipes;
    ASSERT_TRUE(pipes.opened()) << pipes.error().message();
    ASSERT_TRUE(pipes.write(RelayedPipes::kOut, "ready\n"));
    pipes.stop();
    const auto ended = pipes.relay();
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    EXPECT_EQ(ended.value(), winservice::RelayEnd::Stopped);
    EXPECT_TRUE(pipes.lines().empty());
}

// A stop while the relay drains what an ended daemon left, far slower than
// the stop can wait: the drain is cut short, and said to be.
TEST(OutputRelayEnd, AStopDuringTheDrainCutsItShort) {
    constexpr unsigned kLines = 500;
    RelayedPipes pipes(milliseconds(10));
    ASSERT_TRUE(pipes.opened()) << pipes.error().message();
    pipes.close(RelayedPipes::kErr);
    for (const auto& line : numberedLines("held", kLines)) ASSERT_TRUE(pipes.write(RelayedPipes::kOut, line + "\n"));
    pipes.endDaemon();
    const auto ended = relayStoppedAfter300ms(pipes);
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    EXPECT_EQ(ended.value(), winservice::RelayEnd::Cut);
    EXPECT_LT(pipes.lines().size(), kLines);
}

}  // namespace
}  // namespace qvl_test
