// The end of a run whose daemon left a grandchild that writes on for ever
// into the inherited pipes: the end is still logged soon, the next daemon
// follows the restart delay later, and what the daemon wrote before it
// ended arrives whole however slow the sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/unique_handle.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

// How soon after the daemon's end its end is logged, a grandchild writing
// on or not: the drain takes what the pipes held, or 3 s of silence.
constexpr std::chrono::seconds kEndLoggedWithin{5};
// The restart timer and the system clock the process times come from may
// disagree by a little.
constexpr milliseconds kClockSlack{50};

// The grandchildren the daemons started, ended when the test is over.
class Tickers {
public:
    explicit Tickers(Supervision& s) : s_(s) {}
    ~Tickers() {
        for (const auto& line : s_.sink().outputLines()) {
            if (const auto pid = numberAfter(line, "ticker ")) endProcess(pid, s_.daemonPath());
        }
    }
    Tickers(const Tickers&) = delete;
    Tickers& operator=(const Tickers&) = delete;

private:
    Supervision& s_;
};

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;  // FILETIME's unit

Ticks ticksOf(const FILETIME& time) {
    return Ticks((static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

Ticks now() {
    FILETIME time;
    ::GetSystemTimeAsFileTime(&time);
    return ticksOf(time);
}

// The daemon of the `n`th run (from 1), as it printed its id; open while
// it runs (its script gives the time to open it).
platform::win::UniqueKernelHandle daemonOfRun(Supervision& s, std::size_t n) {
    if (!s.sink().waitForCount(outputStartingWith("pid "), n)) return {};
    std::size_t seen = 0;
    for (const auto& line : s.sink().outputLines()) {
        if (line.rfind("pid ", 0) != 0 || ++seen != n) continue;
        const auto pid = static_cast<DWORD>(numberAfter(line, "pid "));
        platform::win::UniqueKernelHandle process(
            ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process || imagePathOf(pid) != lowerCase(s.daemonPath())) return {};
        return process;
    }
    return {};
}

struct Lifetime {
    Ticks created{};
    Ticks exited{};
};

Lifetime lifetimeOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
    return {ticksOf(created), ticksOf(exited)};
}

// Twice in a row: the daemon starts a ticker, exits with status 4; its end
// is logged within 5 s (the ticker never lets the pipes fall silent), the
// ticker's lines after that are not relayed, and the next daemon starts
// the restart delay after the end.
TEST(BoundedDrain, AWritingGrandchildHoldsNeitherTheEndNorTheRestart) {
    Supervision s("pid\nspawn-ticker\nsleep 1500\nout before\nexit 4\n", {.restartDelay = winservice::kRestartDelay});
    const Tickers tickers(s);
    s.start();
    const auto exitEvent = errorEvent(1, "Service Exited: exit status 4");
    auto daemon = daemonOfRun(s, 1);
    for (std::size_t run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(daemon) << "the daemon of this run could not be opened";
        ASSERT_EQ(::WaitForSingleObject(daemon.get(), static_cast<DWORD>(milliseconds(kPatience).count())), WAIT_OBJECT_0);
        const Ticks exited = lifetimeOf(daemon.get()).exited;
        ASSERT_TRUE(s.sink().waitForCount(exitEvent, run));
        const Ticks logged = now();
        const std::size_t ticksAtEnd = s.sink().count(outputStartingWith("tick "));
        EXPECT_LE(logged - exited, kEndLoggedWithin);

        daemon = daemonOfRun(s, run + 1);
        ASSERT_TRUE(daemon) << "no daemon after the restart delay";
        const Ticks restarted = lifetimeOf(daemon.get()).created;
        EXPECT_GE(restarted - exited, winservice::kRestartDelay - kClockSlack);
        EXPECT_LE(restarted - exited, winservice::kRestartDelay + kEndLoggedWithin);
        EXPECT_EQ(s.sink().count(outputStartingWith("tick ")), ticksAtEnd)
            << "the grandchild's output was relayed after the end";
    }
    ASSERT_TRUE(s.stop());
}

// A sink far slower than the daemon and a burst larger than the pipe just
// before the exit, with a ticker holding the pipes: every line of the
// burst comes, ahead of the end.
TEST(BoundedDrain, ABurstBeforeTheExitArrivesWholeThroughASlowSink) {
    constexpr unsigned kLines = 3000;  // 180 KB: more than the pipe and the relay hold
    Supervision s("spawn-ticker\nlines " + std::to_string(kLines) + "\nexit 4\n");
    s.sink().setInfoDelay(milliseconds(1));
    const Tickers tickers(s);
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
    s.supervisor().logEndBeforeStop(kPatience);
    EXPECT_EQ(s.sink().count(errorEvent(1, "Service Exited: exit status 4")), 1u);
    ASSERT_TRUE(s.stop());
}

}  // namespace
}  // namespace qvl_test
