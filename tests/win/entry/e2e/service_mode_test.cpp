// The real host under Wine's service manager, beside the fixture daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/core/utf.h"
#include "platform/win/event_source.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/registry.h"
#include "tests/win/support/program_built.h"
#include "tests/win/support/services_log.h"
#include "tests/win/support/test_service.h"
#include "winservice/host_texts.h"
#include "tests/support/patience.h"

namespace {

using namespace std::chrono_literals;
using qvl_test::HostInstall;
using qvl_test::ServicesLog;
using qvl_test::TestService;

using winservice::event_id::kDaemonOutput;
using winservice::event_id::kServiceExited;

// Gives each test an open services log. A fatal failure or a skip in SetUp keeps the test body
// from running, so the bodies use log without checking it.
class ServiceMode : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvl_test::programBuilt(qvl_test::shippedHostPath()));
        log = ServicesLog::open();
        if (!log) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run under scripts/test.sh";
    }

    std::optional<ServicesLog> log;
};

// Compares each value the host is expected to register with what the registry holds, naming the
// value that differs.
void expectEventSourceRegistered() {
    const std::wstring sourceKey = std::wstring(platform::win::kApplicationLogKey) + L"\\" + winservice::kEventSource;
    for (const auto& [name, value] : qvl_test::hostEventSourceValues()) {
        EXPECT_EQ(qvl_test::registryValue(sourceKey, name.c_str()), value) << platform::utf16ToUtf8(name);
    }
}

// The ASSERT leaves only this helper, not the test that called it: after a failure here the test
// still goes on to its next step. waitFor may also return on a timeout, so the state has to be
// checked before the rest means anything.
void expectRunning(const TestService& service, const HostInstall& dir) {
    const auto state = service.waitFor(SERVICE_RUNNING, qvl_test::kPatience);
    ASSERT_EQ(state.state, static_cast<DWORD>(SERVICE_RUNNING));
    // The service is this test's host, not some other dispatcher.
    EXPECT_EQ(qvl_test::imagePathOf(state.processId), qvl_test::lowerCase(dir.host()));
    // Compared as a whole, so one accepted control more, such as pause, fails as surely as one
    // missing.
    EXPECT_EQ(state.controlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
    EXPECT_EQ(state.win32ExitCode, 0u);
    EXPECT_EQ(state.serviceSpecificExitCode, 0u);
}

// An accepted stop control need not mean that the service has stopped yet, hence the wait for
// SERVICE_STOPPED. The daemon is a process of its own, so its end is checked separately.
void stopAndExpectCleanEnd(TestService& service, const HostInstall& dir) {
    ASSERT_TRUE(service.control(SERVICE_CONTROL_STOP)) << "stop refused: " << ::GetLastError();
    const auto state = service.waitFor(SERVICE_STOPPED, qvl_test::kPatience);
    ASSERT_EQ(state.state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(state.win32ExitCode, 0u);
    EXPECT_EQ(state.serviceSpecificExitCode, 0u);
    EXPECT_TRUE(dir.daemonsGoneWithin(10s)) << "a daemon outlived the service";
}

TEST_F(ServiceMode, runsRelaysAnswersControlsAndStopsTwice) {
    // The texts are unique to this run, so a line that another test or an earlier run left in the
    // log cannot satisfy the waits below.
    const std::string outLine = platform::utf16ToUtf8(qvl_test::uniqueName(L"daemon line on stdout "));
    const std::string errLine = platform::utf16ToUtf8(qvl_test::uniqueName(L"daemon line on stderr "));
    // The script writes one line to each stream and then stays up, so the daemon is still there
    // for the controls and ends only with the service.
    HostInstall dir("out " + outLine + "\nerr " + errLine + "\nwait-forever\n");
    TestService service(qvl_test::uniqueName(L"qvl-e2e-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();

    ASSERT_TRUE(service.start()) << "StartServiceW failed: " << ::GetLastError();
    expectRunning(service, dir);
    expectEventSourceRegistered();
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, kDaemonOutput, outLine, qvl_test::kPatience)) << log->readNew();
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, kDaemonOutput, errLine, qvl_test::kPatience)) << log->readNew();
    // Checked after both lines have arrived, when the daemon has surely started; a count of 2
    // would mean that a second one was launched beside it.
    EXPECT_EQ(dir.runningDaemons().size(), 1u);

    const auto interrogated = service.control(SERVICE_CONTROL_INTERROGATE);
    ASSERT_TRUE(interrogated) << "interrogate refused: " << ::GetLastError();
    EXPECT_EQ(interrogated->state, static_cast<DWORD>(SERVICE_RUNNING));
    // A control the handler ignores is acknowledged and leaves it serving.
    EXPECT_TRUE(service.control(200)) << "user control refused: " << ::GetLastError();
    // 200 lies in the range 128 to 255 that Windows leaves to user-defined controls. A second
    // interrogation is needed to show that the service still runs after it.
    const auto afterUserControl = service.control(SERVICE_CONTROL_INTERROGATE);
    ASSERT_TRUE(afterUserControl);
    EXPECT_EQ(afterUserControl->state, static_cast<DWORD>(SERVICE_RUNNING));

    stopAndExpectCleanEnd(service, dir);

    // Again, now with the event source registered and with start arguments
    // (which the host ignores).
    log->skipToEnd();
    // The second start uses the same service and script, so it logs the same outLine. Only because
    // the log was skipped to its end beforehand does the match below prove that this run wrote it.
    ASSERT_TRUE(service.start({L"alpha", L"beta gamma"})) << "second StartServiceW failed: " << ::GetLastError();
    expectRunning(service, dir);
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, kDaemonOutput, outLine, qvl_test::kPatience)) << log->readNew();
    expectEventSourceRegistered();
    stopAndExpectCleanEnd(service, dir);
}

// Here the daemon ends by itself while the service goes on. The stop is sent only after the exit
// has been logged and no daemon is left, so it reaches a host that has no child to end.
TEST_F(ServiceMode, aDaemonExitIsAnErrorEventAndAStopDuringTheRestartDelayEndsIt) {
    const std::string line = platform::utf16ToUtf8(qvl_test::uniqueName(L"about to exit "));
    HostInstall dir("out " + line + "\nexit 5309\n");
    TestService service(qvl_test::uniqueName(L"qvl-e2e-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();

    ASSERT_TRUE(service.start()) << "StartServiceW failed: " << ::GetLastError();
    // The service must report running with zero exit codes although its daemon exits right after
    // printing: the daemon's status does not become the service's.
    expectRunning(service, dir);
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, kDaemonOutput, line, qvl_test::kPatience)) << log->readNew();
    // The script's exit value 5309 must come back unchanged in an event of error type, not as an
    // information event like the daemon's output.
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_ERROR_TYPE, kServiceExited, "Service Exited: exit status 5309", qvl_test::kPatience))
        << log->readNew();
    EXPECT_TRUE(dir.daemonsGoneWithin(10s));

    stopAndExpectCleanEnd(service, dir);
}

}  // namespace
