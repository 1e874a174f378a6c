// The end of a run whose daemon left a grandchild that writes on for ever
// into the inherited pipes: the end is still logged at once, the next
// daemon follows 20 s later, and what the daemon wrote before it ended
// arrives whole however slow the sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/unique_handle.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/daemon_of_run.h"
#include "tests/win/support/process_times.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

// How soon after the daemon's exit its end is logged, whoever holds the
// pipes: the drain reads only what they held then (a pipe's worth at most),
// a matter of milliseconds; the rest is the supervision thread's wake-up.
constexpr milliseconds kEndLoggedWithin{100};
// The restart comes this long after the end, whatever the run was.
constexpr std::chrono::seconds kRestartAfter{20};
// The restart timer and the system clock the process times come from may
// disagree by a little; and a process start under Wine takes a little
// after the call that creates the process.
constexpr milliseconds kClockSlack{50};
constexpr milliseconds kStartSlack{400};

platform::win::UniqueKernelHandle daemonOfRun(Supervision& s, std::size_t n) {
    return qvl_test::daemonOfRun(s.sink(), n, s.daemonPath());
}

struct Grandchild {
    const char* name;
    const char* script;  // the daemon's, which starts it and exits 4
    const char* writes;  // how the grandchild's lines start
};

void PrintTo(const Grandchild& g, std::ostream* os) { *os << g.name; }

class WritingGrandchild : public testing::TestWithParam<Grandchild> {};

// Twice in a row: the daemon starts a grandchild that holds both pipes and
// writes to one (every 500 ms, or as fast as the pipe takes it), exits with
// status 4; its end is logged within 100 ms of the exit, the grandchild's
// lines after that are not relayed, and the next daemon starts 20 s after
// the end, with the supervisor's own delay.
TEST_P(WritingGrandchild, HoldsNeitherTheEndNorTheRestart) {
    const Grandchild& g = GetParam();
    // Its own copy of the fixture: every grandchild of the runs, the last
    // run's too (whose id a stop may keep from the sink), ends with it.
    Supervision s(g.script, {.restartDelay = winservice::SupervisorOptions{}.restartDelay, .ownCopy = true});
    s.start();
    const auto exitEvent = errorEvent(1, "Service Exited: exit status 4");
    auto daemon = daemonOfRun(s, 1);
    for (std::size_t run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(daemon) << "the daemon of this run could not be opened";
        ASSERT_EQ(::WaitForSingleObject(daemon.get(), static_cast<DWORD>(milliseconds(kPatience).count())), WAIT_OBJECT_0);
        const Ticks exited = lifetimeOf(daemon.get()).exited;
        ASSERT_TRUE(s.sink().waitForCount(exitEvent, run));
        const Ticks logged = ticksOf(s.sink().errorTimes().at(run - 1));
        const std::size_t writtenAtEnd = s.sink().count(outputStartingWith(g.writes));
        EXPECT_LE(logged - exited, kEndLoggedWithin);
        EXPECT_EQ(s.sink().count(outputLine("before")), run) << "the daemon's last line was lost";

        daemon = daemonOfRun(s, run + 1);
        ASSERT_TRUE(daemon) << "no daemon after the restart delay";
        const Ticks restarted = lifetimeOf(daemon.get()).created;
        EXPECT_GE(restarted - logged, kRestartAfter - kClockSlack);
        EXPECT_LE(restarted - logged, kRestartAfter + kStartSlack);
        EXPECT_EQ(s.sink().count(outputStartingWith(g.writes)), writtenAtEnd)
            << "the grandchild's output was relayed after the end";
    }
    ASSERT_TRUE(s.stop());
}

INSTANTIATE_TEST_SUITE_P(Grandchildren, WritingGrandchild,
                         testing::Values(Grandchild{"Ticker", "pid\nspawn-ticker\nsleep 1500\nout before\nexit 4\n",
                                                    "tick "},
                                         // The flood only shortly before the exit: enough to fill
                                         // the pipe, not so much that the test's sink falls behind.
                                         Grandchild{"Flooder", "pid\nsleep 1000\nspawn-flooder\nsleep 300\nout before\nexit 4\n",
                                                    "gush "}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A sink far slower than the daemon and a burst larger than the pipe just
// before the exit, with a ticker holding the pipes: every line of the
// burst comes, ahead of the end.
TEST(BoundedDrain, ABurstBeforeTheExitArrivesWholeThroughASlowSink) {
    constexpr unsigned kLines = 3000;  // 180 KB: more than the pipe and the relay hold
    Supervision s("spawn-ticker\nlines " + std::to_string(kLines) + "\nexit 4\n", {.ownCopy = true});
    s.sink().setInfoDelay(milliseconds(1));
    s.start();
    ASSERT_TRUE(s.sink().waitFor(errorEvent(1, "Service Exited: exit status 4"), kLongPatience));
    std::vector<std::string> burst;
    for (const auto& line : s.sink().outputLines()) {
        if (line.rfind("out ", 0) == 0) burst.push_back(line);
    }
    ASSERT_EQ(burst.size(), kLines);
    for (unsigned i = 0; i < kLines; ++i) ASSERT_EQ(burst[i], numberedLine("out", i)) << i;
    const auto events = s.sink().events();
    EXPECT_EQ(events.back().text, "Service Exited: exit status 4");
}

// A stop that comes while the relay drains what an ended daemon wrote: the
// daemon's end is logged before the stop goes on (and closes the sink).
TEST(BoundedDrain, AStopDuringTheDrainStillHasTheEndLogged) {
    Supervision s("pid\nsleep 1500\nlines 3000\nexit 4\n");
    s.sink().setInfoDelay(milliseconds(5));
    s.start();
    const auto daemon = daemonOfRun(s, 1);
    ASSERT_TRUE(daemon);
    ASSERT_EQ(::WaitForSingleObject(daemon.get(), static_cast<DWORD>(milliseconds(kLongPatience).count())),
              WAIT_OBJECT_0);
    ASSERT_EQ(s.sink().count(anyError()), 0u) << "the drain was over before the stop";
    s.supervisor().logEndBeforeClose(kPatience);
    EXPECT_EQ(s.sink().count(errorEvent(1, "Service Exited: exit status 4")), 1u);
    ASSERT_TRUE(s.stop());
}

}  // namespace
}  // namespace qvl_test
