// The supervisor when a Windows call of a daemon run fails: what it logs,
// whether it tries again after the delay, and that never two daemons run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/log_sink.h"
#include "winservice/host_texts.h"
#include "platform/core/utf.h"
#include "tests/win/support/faults/fault_control.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"
#include "tests/win/fault_points/daemon_counting_sink.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/fixture_script.h"
#include "tests/support/patience.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/process_counts.h"
#include "tests/win/support/processes.h"

namespace qvl_test {
namespace {

using platform::win::FaultSite;
using platform::win::systemMessage;
using platform::win::faults::Fault;
using platform::win::faults::ScopedFault;
using qvl_test::kPatience;
using qvl_test::LoggedEvent;
using ::testing::ElementsAre;
using ::testing::Field;
using namespace std::chrono_literals;

constexpr char kDaemonScript[] = "pid\nwait-forever\n";

// The supervisor as these cases run it: over a copy of the fixture, quick
// to restart, counting into `sink`, started.
Supervision supervisedBy(const std::shared_ptr<DaemonCountingSink>& sink,
                         std::chrono::milliseconds restartDelay = kQuickRestart) {
    return Supervision(kDaemonScript,
                       {.restartDelay = restartDelay, .logTo = sink, .started = true, .ownCopy = true});
}

bool isDaemonStart(const LoggedEvent& e) { return !e.error && e.text.rfind("pid ", 0) == 0; }

// The first error comes before any daemon printed its id.
bool errorBeforeAnyDaemon(const std::vector<LoggedEvent>& events) {
    for (const LoggedEvent& e : events) {
        if (e.error) return true;
        if (isDaemonStart(e)) return false;
    }
    return false;
}

// --- A run that fails before its daemon starts: logged, nothing started,
// the next attempt after the delay starts the daemon.

struct StartCase {
    const char* what;
    Fault fault;
    std::uint32_t eventId;
    std::string text;  // of the first error; {path} is the daemon's path
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

std::string withPath(std::string text, const std::wstring& path) {
    const auto at = text.find("{path}");
    if (at != std::string::npos) text.replace(at, 6, platform::utf16ToUtf8(path));
    return text;
}

class RunStartFailure : public ::testing::TestWithParam<StartCase> {};

TEST_P(RunStartFailure, LoggedBeforeAnyDaemonAndTriedAgainAfterTheDelay) {
    const ScopedFault armed({GetParam().fault});
    const auto sink = std::make_shared<DaemonCountingSink>();
    Supervision supervised = supervisedBy(sink);

    ASSERT_TRUE(sink->recorded().waitFor(isDaemonStart, kPatience)) << "no attempt started the daemon";
    const std::vector<LoggedEvent> events = sink->recorded().events();
    ASSERT_TRUE(errorBeforeAnyDaemon(events)) << "the first attempt started a daemon";
    const LoggedEvent& first = *std::find_if(events.begin(), events.end(), [](const auto& e) { return e.error; });
    EXPECT_EQ(first.id, GetParam().eventId);
    EXPECT_EQ(first.text, withPath(GetParam().text, supervised.daemonPath()));
    ASSERT_TRUE(sink->countsAtError(1));
    EXPECT_EQ(sink->countsAtError(1)->daemons, 0u);

    ASSERT_TRUE(supervised.stop(kPatience));
    EXPECT_EQ(runningChildren(), 0u);
}

const std::string kNoMemory = systemMessage(ERROR_NOT_ENOUGH_MEMORY);
const std::string kNoResources = systemMessage(ERROR_NO_SYSTEM_RESOURCES);

INSTANTIATE_TEST_SUITE_P(
    Calls, RunStartFailure,
    ::testing::Values(
        StartCase{"StdoutPipe", {FaultSite::StdoutPipeServer, 1, ERROR_NO_SYSTEM_RESOURCES}, 4,
                  "Failed to setup stdout pipe: " + kNoResources},
        StartCase{"StderrPipe", {FaultSite::StderrPipeServer, 1, ERROR_NO_SYSTEM_RESOURCES}, 4,
                  "Failed to setup stderr pipe: " + kNoResources},
        // The pipe's name and its descriptor: no pipe without either.
        StartCase{"PipeNameRandom", {FaultSite::PipeNameRandom, 1, ERROR_NOT_ENOUGH_MEMORY}, 4,
                  "Failed to setup stdout pipe: " + kNoMemory},
        StartCase{"PipeOwner", {FaultSite::PipeOwnerToken, 1, ERROR_NOT_ENOUGH_MEMORY}, 4,
                  "Failed to setup stdout pipe: " + kNoMemory},
        StartCase{"StdinPipe", {FaultSite::StdinPipe, 1, ERROR_NO_SYSTEM_RESOURCES}, 4,
                  "Failed to setup stdin pipe: " + kNoResources},
        // Without its event a stop could not end the daemon: none starts.
        StartCase{"CancelEvent", {FaultSite::ContextDoneEvent, 1, ERROR_NOT_ENOUGH_MEMORY}, 1,
                  "Service Exited: fork/exec {path}: " + kNoMemory},
        StartCase{"CreateProcess", {FaultSite::ProcessCreate, 1, ERROR_ACCESS_DENIED}, 1,
                  "Service Exited: fork/exec {path}: " + systemMessage(ERROR_ACCESS_DENIED)}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// --- The daemon's end: a wait that fails, a termination refused or not
// confirmed. The run is over only once the daemon surely is; until then
// nothing starts another.

struct EndCase {
    const char* what;
    std::vector<Fault> faults;
    bool byStop = false;  // a stop ends the run, rather than a failed wait
    std::string text;     // of the error logged for the run
    bool restarted = false;   // the daemon was ended, so the next run started
    bool daemonLeft = false;  // the daemon was never ended
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class DaemonEndFailure : public ::testing::TestWithParam<EndCase> {};

// Daemon starts, counted at their call.
unsigned processStarts() { return platform::win::faults::reached(FaultSite::ProcessCreate); }

bool waitForStarts(unsigned n, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (processStarts() < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_P(DaemonEndFailure, NoSecondDaemonWhileTheFirstMayRun) {
    const EndCase& c = GetParam();
    const unsigned startsBefore = processStarts();
    const ScopedFault armed(c.faults);
    const auto sink = std::make_shared<DaemonCountingSink>();
    Supervision supervised = supervisedBy(sink);
    if (c.byStop) {
        ASSERT_TRUE(sink->recorded().waitFor(isDaemonStart, kPatience));
        ASSERT_TRUE(supervised.stop(kPatience)) << "the stop hung on a daemon that could not be ended";
    }
    ASSERT_TRUE(sink->recorded().waitFor(qvl_test::anyError(), kPatience));

    const std::vector<LoggedEvent> events = sink->recorded().events();
    const LoggedEvent& first = *std::find_if(events.begin(), events.end(), [](const auto& e) { return e.error; });
    EXPECT_EQ(first.id, winservice::event_id::kServiceExited);
    EXPECT_EQ(first.text, c.text);
    // Counted as the error was logged: the run reports its end only once
    // its daemon is gone, unless it could not end it.
    ASSERT_TRUE(sink->countsAtError(1));
    EXPECT_EQ(sink->countsAtError(1)->daemons, c.daemonLeft ? 1u : 0u);

    if (c.restarted) {
        EXPECT_TRUE(waitForStarts(startsBefore + 2, kPatience)) << "no restart";
    } else if (!c.byStop) {
        // Many restart delays: a restart would have come by now.
        std::this_thread::sleep_for(10 * kQuickRestart);
        EXPECT_EQ(processStarts(), startsBefore + 1) << "restarted beside a daemon that may run";
    }
    EXPECT_LE(runningChildren(), 1u);
    EXPECT_TRUE(supervised.stop(kPatience));
}

const std::string kInvalidHandle = systemMessage(ERROR_INVALID_HANDLE);
const std::string kDenied = systemMessage(ERROR_ACCESS_DENIED);
const std::string kMayRun = "Service Exited: the process may still be running: ";

INSTANTIATE_TEST_SUITE_P(
    Calls, DaemonEndFailure,
    ::testing::Values(
        EndCase{.what = "WaitFails",
                .faults = {{FaultSite::ProcessWait, 1, ERROR_INVALID_HANDLE}},
                .text = "Service Exited: " + kInvalidHandle,
                .restarted = true},
        EndCase{.what = "WaitFailsTerminationRefused",
                .faults = {{FaultSite::ProcessWait, 1, ERROR_INVALID_HANDLE},
                           {FaultSite::ProcessTerminate, 1, ERROR_ACCESS_DENIED}},
                .text = kMayRun + kDenied,
                .daemonLeft = true},
        EndCase{.what = "WaitFailsEndUnconfirmed",
                .faults = {{FaultSite::ProcessWait, 1, ERROR_INVALID_HANDLE},
                           {FaultSite::ProcessTerminationWait, 1, ERROR_INVALID_HANDLE}},
                .text = kMayRun + kInvalidHandle},
        EndCase{.what = "StopTerminationRefused",
                .faults = {{FaultSite::ProcessTerminate, 1, ERROR_ACCESS_DENIED}},
                .byStop = true,
                .text = kMayRun + kDenied,
                .daemonLeft = true},
        EndCase{.what = "StopEndUnconfirmed",
                .faults = {{FaultSite::ProcessTerminationWait, 1, ERROR_INVALID_HANDLE}},
                .byStop = true,
                .text = kMayRun + kInvalidHandle}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// --- The same failure over and over: the handles stay level from run to
// run, and once stopped no daemon or thread is left.

struct RepeatCase {
    const char* what;
    Fault fault;  // armed for every call
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.what; }

unsigned threadsNow() { return qvl_test::threadsOf(::GetCurrentProcessId()); }

// Waits until the process has no more than `target` threads (threads that
// have been told to end take a moment to be gone); the count then.
unsigned threadsSettledTo(unsigned target) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    unsigned now = threadsNow();
    while (now > target && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        now = threadsNow();
    }
    return now;
}

class RepeatedFailure : public ::testing::TestWithParam<RepeatCase> {};

// Waits, without a lock the run's threads take, for the supervisor to have
// logged `n` errors.
bool waitForErrors(const DaemonCountingSink& sink, std::size_t n, std::chrono::milliseconds limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (sink.errors() < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The thread library makes an event for each of its own locks the first
// time two threads meet at it, and keeps it: threads that start and end
// side by side for a while make those before anything is counted.
void warmUpThreadLibrary() {
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i) {
        starters.emplace_back([] {
            for (int j = 0; j < 50; ++j) {
                (void)platform::win::startDetachedThread([] {});
                std::thread([] {}).join();
            }
        });
    }
    for (auto& starter : starters) starter.join();
}

TEST_P(RepeatedFailure, LeavesNoHandleOrThreadBehind) {
    // The test framework starts a thread of its own (with a handle) the
    // first time this thread needs its thread-local state: before the
    // counts are taken, not among them.
    SCOPED_TRACE(GetParam().what);
    const unsigned threadsAtStart = threadsNow();
    warmUpThreadLibrary();
    const unsigned threadsBefore = threadsSettledTo(threadsAtStart);
    {
        const ScopedFault armed({GetParam().fault});
        // Counted by the run's thread as it logs its failure, once the
        // thread of the run before has gone (a thread that is just ending
        // still holds a handle of the thread library); the first runs also
        // make what a process makes once. Now and then one count still
        // finds an event of a run that is just being let go (seen: 21, 22,
        // 21 handles at runs 10, 40 and 41), so each point takes the least
        // of three runs in a row. And under load the process now and then
        // gains one Event late that it then keeps (seen: 21 handles up to
        // some run past 12, then 22 at every count to run 132), made by
        // nothing a run does again: so a leak is growth in both stretches
        // of 30 runs, as a handle lost per run (or every few runs) shows.
        const auto sink = std::make_shared<DaemonCountingSink>();
        sink->countAt({10, 11, 12, 40, 41, 42, 70, 71, 72}, threadsBefore + 1);
        Supervision supervised = supervisedBy(sink, 5ms);
        ASSERT_TRUE(waitForErrors(*sink, 72, std::chrono::seconds(90)));
        const auto leastHandles = [&](std::size_t first) {
            unsigned long least = ~0ul;
            for (std::size_t run = first; run < first + 3; ++run) {
                const auto counts = sink->countsAtError(run);
                if (counts) least = std::min(least, counts->handles);
            }
            return least;
        };
        for (const std::size_t run : {10u, 11u, 12u, 40u, 41u, 42u, 70u, 71u, 72u}) {
            ASSERT_TRUE(sink->countsAtError(run)) << "no count at failed run " << run;
        }
        const unsigned long early = leastHandles(10);
        const unsigned long middle = leastHandles(40);
        const unsigned long late = leastHandles(70);
        EXPECT_FALSE(middle > early && late > middle)
            << "least handles at failed runs 10-12, 40-42 and 70-72: " << early << ", " << middle << ", " << late;
        ASSERT_TRUE(supervised.stop(kPatience));
        EXPECT_EQ(runningChildren(), 0u);
    }
    EXPECT_EQ(threadsSettledTo(threadsBefore), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RepeatedFailure,
    ::testing::Values(RepeatCase{"StdinPipe", {FaultSite::StdinPipe, 0, ERROR_NO_SYSTEM_RESOURCES}},
                      RepeatCase{"ContextDoneEvent", {FaultSite::ContextDoneEvent, 0, ERROR_NOT_ENOUGH_MEMORY}},
                      RepeatCase{"ProcessCreate", {FaultSite::ProcessCreate, 0, ERROR_ACCESS_DENIED}},
                      RepeatCase{"ProcessWait", {FaultSite::ProcessWait, 0, ERROR_INVALID_HANDLE}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// --- No thread at all can be started: Run says so, nothing is logged (the
// service handler logs it and fails the start), no daemon runs and the
// stop is clean.
TEST(ThreadStartFailure, EveryThreadRefusedLeavesTheServiceStoppable) {
    const ScopedFault armed(FaultSite::ThreadStart, 0, ERROR_NOT_ENOUGH_MEMORY);
    const auto sink = std::make_shared<DaemonCountingSink>();
    Supervision supervised = supervisedBy(sink, 4 * kPatience);
    EXPECT_EQ(supervised.startError().message(), kNoMemory);
    EXPECT_TRUE(supervised.stop(kPatience));
    EXPECT_THAT(sink->recorded().events(), ::testing::IsEmpty());
    EXPECT_EQ(runningChildren(), 0u);
}

// --- The supervision cannot begin (its thread, or the event that cuts a
// drain short, is refused): Run says why, no daemon runs, and the next Run
// begins it and starts the daemon.

struct BeginCase {
    const char* what;
    Fault fault;
};

void PrintTo(const BeginCase& c, std::ostream* os) { *os << c.what; }

class SupervisionBeginFailure : public ::testing::TestWithParam<BeginCase> {};

TEST_P(SupervisionBeginFailure, IsToldAndTheNextRunBeginsIt) {
    std::optional<ScopedFault> armed(std::in_place, std::vector<Fault>{GetParam().fault});
    const auto sink = std::make_shared<DaemonCountingSink>();
    Supervision supervised = supervisedBy(sink);
    EXPECT_EQ(supervised.startError().message(), kNoMemory);
    std::this_thread::sleep_for(kQuickRestart * 2);
    EXPECT_THAT(sink->recorded().events(), ::testing::IsEmpty());
    EXPECT_EQ(runningChildren(), 0u);
    armed.reset();
    EXPECT_TRUE(supervised.start()) << supervised.startError().message();
    EXPECT_TRUE(sink->recorded().waitFor(isDaemonStart, kPatience)) << "the next Run started no daemon";
    ASSERT_TRUE(supervised.stop(kPatience));
    EXPECT_EQ(runningChildren(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SupervisionBeginFailure,
    ::testing::Values(BeginCase{"Thread", {FaultSite::ThreadStart, 1, ERROR_NOT_ENOUGH_MEMORY}},
                      BeginCase{"StopEvent", {FaultSite::SupervisorStopEvent, 1, ERROR_NOT_ENOUGH_MEMORY}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// --- Once supervising, a restart needs no thread: with every thread start
// refused after the first daemon, its end still brings the next daemon.
TEST(ThreadStartFailure, ARestartStartsNoThread) {
    const auto sink = std::make_shared<DaemonCountingSink>();
    Supervision supervised = supervisedBy(sink);
    ASSERT_TRUE(sink->recorded().waitFor(isDaemonStart, kPatience));
    const ScopedFault armed(FaultSite::ThreadStart, 0, ERROR_NOT_ENOUGH_MEMORY);
    const unsigned threadStarts = platform::win::faults::reached(FaultSite::ThreadStart);
    const auto events = sink->recorded().events();
    const auto first = std::find_if(events.begin(), events.end(), isDaemonStart);
    endProcess(numberAfter(first->text, "pid "), supervised.daemonPath());
    EXPECT_TRUE(sink->recorded().waitForCount(isDaemonStart, 2, kPatience)) << "no restart";
    EXPECT_EQ(platform::win::faults::reached(FaultSite::ThreadStart), threadStarts) << "a restart asked for a thread";
    ASSERT_TRUE(supervised.stop(kPatience));
    EXPECT_EQ(runningChildren(), 0u);
}

// --- A stop while a restart is being started, its process creation held
// until 0 to 50 ms after the stop began: the daemon that creation makes
// never runs (its first step would leave a holder behind, and none but the
// first run's is there), and the stop ends as soon as the creation returns.
class StopDuringRestart : public ::testing::TestWithParam<int> {};

TEST_P(StopDuringRestart, StartsNoDaemon) {
    const auto sink = std::make_shared<DaemonCountingSink>();
    platform::win::faults::ScopedStall restartStart(FaultSite::ProcessCreate, 2);
    Supervision supervised("spawn-holder\npid\nexit 0\n",
                           {.restartDelay = kQuickRestart, .logTo = sink, .started = true, .ownCopy = true});
    ASSERT_TRUE(sink->recorded().waitFor(isDaemonStart, kPatience));
    ASSERT_TRUE(restartStart.waitUntilHeld(static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())))
        << "no restart";
    ASSERT_EQ(waitForProcesses(supervised.daemonPath(), 1, kPatience).size(), 1u) << "no holder of the first run";

    std::atomic<bool> stopped{false};
    std::thread stopper([&] { stopped = supervised.stop(kPatience); });
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    restartStart.release();
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_THAT(childrenRunning(supervised.daemonPath()), ::testing::IsEmpty()) << "a daemon is left";
    // A daemon that ran would have started its holder at once.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(processesRunning(supervised.daemonPath()).size(), 1u) << "the restart's daemon ran after the stop";
    EXPECT_EQ(sink->recorded().count(isDaemonStart), 1u);
}

INSTANTIATE_TEST_SUITE_P(MillisecondsAfterTheStop, StopDuringRestart, ::testing::Values(0, 10, 25, 50));

}  // namespace
}  // namespace qvl_test
