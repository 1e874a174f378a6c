// The service handler driven through its two queues, as a runner drives it,
// in console mode with the fixture daemon beside the test program.
#include "winservice/serve_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/timer.h"
#include "platform/win/executable_path.h"
#include "platform/win/unique_handle.h"
#include "service_log_sink.h"
#include "stdout_capture.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/daemon_of_run.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/processes.h"

namespace platform {
void PrintTo(const StatusReport& r, std::ostream* os) {
    *os << "{state " << r.state << ", accepted 0x" << std::hex << r.acceptedControls << std::dec << ", checkPoint "
        << r.checkPoint << ", waitHint " << r.waitHint << ", pid " << r.processId << ", win32 " << r.win32ExitCode
        << ", specific " << r.serviceSpecificExitCode << "}";
}
void PrintTo(const ExecuteResult& r, std::ostream* os) {
    *os << "{serviceSpecific " << r.serviceSpecific << ", exitCode " << r.exitCode << "}";
}
}  // namespace platform

namespace {

using namespace std::chrono_literals;
using platform::ControlRequest;
using platform::ExecuteResult;
using platform::StatusReport;
using qvl_test::kPatience;
namespace svc = platform::svc;

constexpr auto kQuiet = 300ms;  // long enough for a wrong report to show
constexpr char kReturnedMarker[] = "-- Execute returned --\n";

StatusReport status(std::uint32_t state, std::uint32_t accepted = 0) {
    StatusReport report;
    report.state = state;
    report.acceptedControls = accepted;
    return report;
}
const StatusReport kStartPending = status(svc::kStartPending);
const StatusReport kRunning = status(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown);
const StatusReport kStopPending = status(svc::kStopPending);

std::wstring directoryOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

// This process's id and the moment: no other test program's, in this Wine
// prefix or another.
std::wstring uniqueSuffix() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(now.QuadPart);
}

// One run of Execute on a handler thread of its own, with this test as its
// runner. The daemon is a copy of the fixture beside this program, named
// for the test and made unique (suites run at once from one build share the
// directory, and each Wine prefix gives the same process ids), with its
// script in the file of the same name.
class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto self = platform::win::currentExecutablePath();
        ASSERT_TRUE(self.ok()) << self.error().message();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        const std::wstring base = directoryOf(self.value()) + L"\\qvl-gatewayd-" + std::wstring(name.begin(), name.end()) +
                                  L"-" + uniqueSuffix();
        daemonPath_ = base + L".exe";
        scriptPath_ = qvl_test::scriptPathFor(daemonPath_);
        handler_.isDebug = true;
        handler_.svcName = L"quarvel-gateway";
        handler_.exeName = daemonPath_.substr(daemonPath_.find_last_of(L'\\') + 1);
        handler_.args = {L"service"};
        handler_.restartDelay = 60s;
    }

    void TearDown() override {
        if (handlerThread_.joinable()) {
            // A failed test may leave the handler waiting on either queue.
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (!result_ && std::chrono::steady_clock::now() < deadline) {
                (void)nextReport(50ms);
                (void)request(svc::kControlStop, kRunning, 50ms);
                (void)waitResult(50ms);
            }
            if (result_) {
                handlerThread_.join();
            } else {
                handlerThread_.detach();  // hung: let the test program end
            }
        }
        qvl_test::endProcessesRunning(daemonPath_);
        ::DeleteFileW(daemonPath_.c_str());
        ::DeleteFileW(scriptPath_.c_str());
    }

    void installDaemon(const std::string& script) {
        ASSERT_TRUE(qvl_test::installFixtureDaemon(daemonPath_, script)) << ::GetLastError();
    }

    void start() {
        capture_.start();  // the console sink is made inside Execute, on standard output
        handlerThread_ = std::thread([this] {
            const ExecuteResult result = handler_.Execute({L"quarvel-gateway", L"ignored"}, requests_, changes_);
            // Lines the host wrote before Execute returned come before this.
            DWORD written = 0;
            (void)::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), kReturnedMarker, sizeof kReturnedMarker - 1,
                              &written, nullptr);
            results_.send(result);
        });
    }

    std::optional<StatusReport> nextReport(std::chrono::milliseconds timeout = kPatience) {
        std::optional<StatusReport> report;
        platform::ReceiveCase<StatusReport> receive(changes_, report);
        platform::OneShotTimer timer(timeout);
        (void)platform::select({&receive, &timer});
        return report;
    }

    // Hands a request over; false if the handler did not take it.
    bool request(std::uint32_t command, StatusReport current = {}, std::chrono::milliseconds timeout = kPatience) {
        ControlRequest r;
        r.command = command;
        r.currentStatus = current;
        platform::SendCase<ControlRequest> send(requests_, r);
        platform::OneShotTimer timer(timeout);
        return platform::select({&send, &timer}) == 0;
    }

    std::optional<ExecuteResult> waitResult(std::chrono::milliseconds timeout = kPatience) {
        if (result_) return result_;
        platform::ReceiveCase<ExecuteResult> receive(results_, result_);
        platform::OneShotTimer timer(timeout);
        (void)platform::select({&receive, &timer});
        return result_;
    }

    void expectStartReports() {
        EXPECT_EQ(nextReport(), kStartPending);
        EXPECT_EQ(nextReport(), kRunning);
    }

    // Waits for the daemon's "pid N" line and returns N.
    unsigned long daemonPid() {
        EXPECT_TRUE(capture_.waitFor("Quarvel.info(5): pid ", kPatience)) << capture_.text();
        const auto pids = capture_.numbersAfter("Quarvel.info(5): pid ");
        return pids.empty() ? 0 : pids.back();
    }

    // Stops the service and checks the stop's report and result.
    void stopWith(std::uint32_t command) {
        ASSERT_TRUE(request(command, kRunning));
        EXPECT_EQ(nextReport(), kStopPending);
        EXPECT_EQ(waitResult(), (ExecuteResult{false, 0}));
    }

    winservice::svcf handler_;
    std::wstring daemonPath_;
    std::wstring scriptPath_;
    qvl_test::StdoutCapture capture_;
    platform::Channel<ControlRequest> requests_;
    platform::Channel<StatusReport> changes_;
    platform::Channel<ExecuteResult> results_{1};
    std::optional<ExecuteResult> result_;
    std::thread handlerThread_;
};

struct StopCase {
    const char* name;
    std::uint32_t command;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ExecuteStop : public ExecuteTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ExecuteStop, ReportsInOrderAndLeavesNoDaemon) {
    installDaemon("pid\nout ready\nwait-forever\n");
    start();
    expectStartReports();
    const unsigned long pid = daemonPid();
    EXPECT_TRUE(capture_.waitFor("Quarvel.info(5): ready\n", kPatience)) << capture_.text();
    stopWith(GetParam().command);
    // Execute waited for the daemon's end, and the run's last report, before
    // it returned.
    EXPECT_TRUE(qvl_test::processGone(pid, daemonPath_, 0ms));
    ASSERT_TRUE(capture_.waitFor(kReturnedMarker, kPatience));
    const std::string text = capture_.text();
    const auto exited = text.find("Quarvel.error(1): Service Exited: exit status 1\n");
    EXPECT_LT(exited, text.find(kReturnedMarker)) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, ExecuteStop,
                         ::testing::Values(StopCase{"Stop", svc::kControlStop},
                                           StopCase{"Shutdown", svc::kControlShutdown}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ExecuteTest, InterrogateIsAnsweredWithTheRequestsStatusUnchanged) {
    installDaemon("wait-forever\n");
    start();
    expectStartReports();
    StatusReport odd;
    odd.state = 7;
    odd.acceptedControls = 0x80;
    odd.checkPoint = 9;
    odd.waitHint = 11;
    odd.processId = 13;
    odd.win32ExitCode = 17;
    odd.serviceSpecificExitCode = 19;
    for (const StatusReport& current : {kRunning, odd, StatusReport{}}) {
        ASSERT_TRUE(request(svc::kControlInterrogate, current));
        EXPECT_EQ(nextReport(), current);
    }
    stopWith(svc::kControlStop);
}

TEST_F(ExecuteTest, OtherCommandsGetNoReport) {
    installDaemon("wait-forever\n");
    start();
    expectStartReports();
    // Pause, continue, parameter change, a user control and a code no one uses.
    for (std::uint32_t command : {2u, 3u, 6u, 0x80u, 0u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(request(command, kRunning)) << command;
        EXPECT_EQ(nextReport(kQuiet), std::nullopt) << command;
    }
    // Still serving requests, and nothing was left waiting in between.
    ASSERT_TRUE(request(svc::kControlInterrogate, kRunning));
    EXPECT_EQ(nextReport(), kRunning);
    stopWith(svc::kControlStop);
}

TEST_F(ExecuteTest, StopDuringTheRestartWaitStartsNoDaemon) {
    handler_.restartDelay = 1500ms;
    installDaemon("pid\nexit 3\n");
    start();
    expectStartReports();
    (void)daemonPid();
    ASSERT_TRUE(capture_.waitFor("Quarvel.error(1): Service Exited: exit status 3\n", kPatience)) << capture_.text();
    stopWith(svc::kControlStop);
    std::this_thread::sleep_for(2 * handler_.restartDelay);
    EXPECT_EQ(capture_.count("Quarvel.info(5): pid "), 1) << capture_.text();
    EXPECT_EQ(capture_.count("Service Exited"), 1) << capture_.text();
}

TEST_F(ExecuteTest, DaemonIsStartedAgainAfterTheRestartDelay) {
    handler_.restartDelay = 200ms;
    installDaemon("pid\nexit 0\n");
    start();
    expectStartReports();
    EXPECT_TRUE(capture_.waitForCount("Quarvel.info(5): pid ", 2, kPatience)) << capture_.text();
    stopWith(svc::kControlStop);
    // A daemon that ends with status 0 is not logged. The stop may still
    // find a daemon running (the one that has just written its id, or the
    // next), and ends it: that end is logged, as exit status 1.
    const int exits = capture_.count("Service Exited");
    EXPECT_EQ(exits, capture_.count("Quarvel.error(1): Service Exited: exit status 1\n")) << capture_.text();
    EXPECT_LE(exits, 1) << capture_.text();
}

TEST_F(ExecuteTest, MissingDaemonStillServesControls) {
    start();  // no daemon installed beside the program
    expectStartReports();
    EXPECT_TRUE(capture_.waitFor("Quarvel.error(1): Service Exited: exec: ", kPatience)) << capture_.text();
    ASSERT_TRUE(request(svc::kControlInterrogate, kRunning));
    EXPECT_EQ(nextReport(), kRunning);
    stopWith(svc::kControlShutdown);
}

// Execute as a service, logging to a sink of the test's in place of the
// event log: the stop's order and what reaches the sink before and after
// its Close.
class ExecuteAsService : public ExecuteTest {
protected:
    void SetUp() override {
        ExecuteTest::SetUp();
        handler_.isDebug = false;
        handler_.serviceLog = log_;
    }
    // A log call a case left hanging returns, and its thread ends.
    void TearDown() override {
        log_->release();
        ExecuteTest::TearDown();
    }

    [[nodiscard]] const qvl_test::RecordingSink& logged() const { return log_->beforeClose(); }

    // The first run's daemon, once it has ended by itself.
    platform::win::UniqueKernelHandle endedFirstDaemon() {
        auto daemon = qvl_test::daemonOfRun(logged(), 1, daemonPath_);
        const auto patience = static_cast<DWORD>(std::chrono::milliseconds(kPatience).count());
        if (daemon && ::WaitForSingleObject(daemon.get(), patience) != WAIT_OBJECT_0) daemon.reset();
        return daemon;
    }

    std::shared_ptr<qvl_test::ServiceLogSink> log_ = std::make_shared<qvl_test::ServiceLogSink>();
};

// A stop while the daemon runs: the sink closes while the daemon still
// runs (the cancellation, which terminates it, comes after), and the
// daemon's termination is logged neither before nor after the Close.
TEST_F(ExecuteAsService, AStopClosesTheSinkFirstAndLogsNotItsTermination) {
    installDaemon("pid\nout ready\nwait-forever\n");
    start();
    expectStartReports();
    auto daemon = qvl_test::daemonOfRun(logged(), 1, daemonPath_);
    ASSERT_TRUE(daemon);
    const auto pid = ::GetProcessId(daemon.get());
    log_->watch(std::move(daemon));
    ASSERT_TRUE(logged().waitFor(qvl_test::outputLine("ready")));
    stopWith(svc::kControlStop);
    EXPECT_EQ(log_->daemonRanAtClose(), std::optional<bool>(true)) << "the daemon was ended before the sink closed";
    EXPECT_TRUE(qvl_test::processGone(pid, daemonPath_, 0ms)) << "Execute returned before the daemon's end";
    EXPECT_EQ(logged().count(qvl_test::anyError()), 0u);
    EXPECT_TRUE(log_->afterClose().events().empty()) << "logged after the Close: " << log_->afterClose().events().size();
}

// A stop while the relay drains what a daemon that ended by itself wrote
// (15 s of lines at this sink's pace): the daemon's end is logged before
// the sink closes, and no line comes after it or after the Close.
TEST_F(ExecuteAsService, AnEndBeforeTheStopIsLoggedAndTheDrainHandsNoFurtherLine) {
    log_->setInfoDelay(5ms);
    installDaemon("pid\nlines 3000\nexit 4\n");
    start();
    expectStartReports();
    ASSERT_TRUE(endedFirstDaemon()) << "no daemon, or it did not end";
    ASSERT_EQ(logged().count(qvl_test::anyError()), 0u) << "the drain was over before the stop";
    stopWith(svc::kControlStop);
    const auto events = logged().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().text, "Service Exited: exit status 4") << "the end is not the last before the Close";
    EXPECT_EQ(logged().count(qvl_test::anyError()), 1u);
    EXPECT_TRUE(log_->afterClose().events().empty()) << "logged after the Close: " << log_->afterClose().events().size();
}

// A log call that never returns (an event log that does not answer) holds
// the supervision thread: the stop still ends the daemon at once, on its
// own path, and Execute returns within the stop's bound, the thread left
// to the process's end.
TEST_F(ExecuteAsService, AStopEndsTheDaemonAtOnceWhileALogCallHangsForGood) {
    constexpr auto kKillBound = 1s;  // the kill itself takes milliseconds
    constexpr auto kSlack = 500ms;
    log_->hangFrom(3);
    installDaemon("pid\nout ready\nout held\nwait-forever\n");
    start();
    expectStartReports();
    const auto daemon = qvl_test::daemonOfRun(logged(), 1, daemonPath_);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(log_->waitHung(kPatience)) << "no log call hangs";
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(request(svc::kControlStop, kRunning));
    EXPECT_EQ(nextReport(), kStopPending);
    EXPECT_EQ(::WaitForSingleObject(daemon.get(), static_cast<DWORD>(std::chrono::milliseconds(kKillBound).count())),
              WAIT_OBJECT_0)
        << "the daemon outlived the stop";
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeProcess(daemon.get(), &code));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(waitResult(), (ExecuteResult{false, 0}));
    EXPECT_LE(std::chrono::steady_clock::now() - stopped, winservice::kStopBound + kSlack);
}

// The normal case, with the handler's own restart delay: the end's event
// comes within 100 ms of the daemon's exit (nothing holds the pipes, so
// there is nothing to wait for but the supervision thread's wake-up), and
// the next daemon starts 20 s after the end.
TEST_F(ExecuteAsService, TheEndIsLoggedAtOnceAndTheRestartComes20sLater) {
    constexpr auto kEndLoggedWithin = 100ms;
    constexpr auto kRestartAfter = 20s;
    // The restart timer and the system clock may disagree by a little, and
    // a process start under Wine takes a little after the call.
    constexpr auto kClockSlack = 50ms;
    constexpr auto kStartSlack = 400ms;
    handler_.restartDelay = winservice::svcf{}.restartDelay;
    installDaemon("pid\nsleep 300\nexit 3\n");
    start();
    expectStartReports();
    const auto first = endedFirstDaemon();
    ASSERT_TRUE(first) << "no daemon, or it did not end";
    const qvl_test::Ticks exited = qvl_test::lifetimeOf(first.get()).exited;
    ASSERT_TRUE(logged().waitFor(qvl_test::errorEvent(1, "Service Exited: exit status 3")));
    const qvl_test::Ticks ended = qvl_test::ticksOf(logged().errorTimes().front());
    EXPECT_LE(ended - exited, kEndLoggedWithin);

    const auto second = qvl_test::daemonOfRun(logged(), 2, daemonPath_);
    ASSERT_TRUE(second) << "no daemon after the restart delay";
    const qvl_test::Ticks restarted = qvl_test::lifetimeOf(second.get()).created;
    EXPECT_GE(restarted - ended, kRestartAfter - kClockSlack);
    EXPECT_LE(restarted - ended, kRestartAfter + kStartSlack);
    stopWith(svc::kControlStop);
}

}  // namespace
