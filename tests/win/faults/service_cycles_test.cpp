// The host as a service under Wine's service manager. Start/stop cycles:
// each one ends stopped with exit code 0 and no daemon left, and the event
// source that the first start registered is never written again
// (QVL_FAULT_CYCLES sets the count). Awkward output on the way to the
// event log leaves the service relaying.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/utf.h"
#include "platform/win/event_source.h"
#include "tests/win/faults/fault_support.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/program_built.h"
#include "tests/win/support/registry.h"
#include "tests/win/support/services_log.h"
#include "tests/win/support/test_service.h"
#include "winservice/host_texts.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

using namespace std::chrono_literals;

std::wstring sourceKey() { return std::wstring(platform::win::kApplicationLogKey) + L"\\" + winservice::kEventSource; }
constexpr wchar_t kMarkerName[] = L"QvlFaultSuiteMarker";

// The source's key as the host left it: a marker value of ours and the
// key's last write time, which any rewrite of a value would move.
struct SourceKeyState {
    bool present = false;
    DWORD marker = 0;
    FILETIME lastWrite{};
};

SourceKeyState readSourceKey() {
    SourceKeyState state;
    const auto written = registryKeyWritten(sourceKey());
    if (!written) return state;
    state.present = true;
    state.lastWrite = *written;
    if (const auto marker = registryValue(sourceKey(), kMarkerName)) state.marker = marker->number;
    return state;
}

TEST(ServiceCycles, EveryStopEndsCleanAndTheEventSourceIsNeverRewritten) {
    ASSERT_TRUE(qvl_test::programBuilt(shippedHostPath()));
    const unsigned cycles = countFromEnvironment("QVL_FAULT_CYCLES", 50);
    qvl_test::HostInstall dir("out cycling\nwait-forever\n");
    qvl_test::TestService service(qvl_test::uniqueName(L"qvl-faults-cycles-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();

    constexpr DWORD kMarker = 0x5eedf00d;
    SourceKeyState before;
    for (unsigned cycle = 1; cycle <= cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(service.start()) << "StartServiceW failed: " << ::GetLastError();
        const qvl_test::ServiceState running = service.waitFor(SERVICE_RUNNING, kPatience);
        ASSERT_EQ(running.state, static_cast<DWORD>(SERVICE_RUNNING));
        ASSERT_TRUE(dir.daemonsRunningWithin(1, 10s)) << "no daemon started";
        EXPECT_EQ(dir.runningDaemons().size(), 1u);
        if (cycle == 1) {
            // Registered by now (by this start or an earlier one).
            ASSERT_TRUE(setRegistryDword(sourceKey(), kMarkerName, kMarker));
            before = readSourceKey();
        }

        ASSERT_TRUE(service.control(SERVICE_CONTROL_STOP)) << "stop refused: " << ::GetLastError();
        const qvl_test::ServiceState stopped = service.waitFor(SERVICE_STOPPED, kPatience);
        ASSERT_EQ(stopped.state, static_cast<DWORD>(SERVICE_STOPPED));
        EXPECT_EQ(stopped.win32ExitCode, 0u);
        EXPECT_EQ(stopped.serviceSpecificExitCode, 0u);
        EXPECT_TRUE(qvl_test::processGone(running.processId, dir.host(), 10s)) << "the host process is still there";
        ASSERT_TRUE(dir.daemonsGoneWithin(10s)) << "a daemon was left running";

        const SourceKeyState after = readSourceKey();
        ASSERT_TRUE(after.present) << "the event source's key is gone";
        EXPECT_EQ(after.marker, kMarker) << "the event source's key was created anew";
        EXPECT_EQ(::CompareFileTime(&after.lastWrite, &before.lastWrite), 0) << "a value of the source was rewritten";
    }
    deleteRegistryValue(sourceKey(), kMarkerName);
}

// Bytes an insertion string cannot carry as they are (NUL, bytes that are
// not UTF-8, a CR without LF) and a line longer than the scanner holds.
TEST(ServiceOutputFaults, AwkwardOutputLeavesTheServiceRelaying) {
    ASSERT_TRUE(qvl_test::programBuilt(shippedHostPath()));
    std::optional<qvl_test::ServicesLog> log = qvl_test::ServicesLog::open();
    if (!log) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run under scripts/test.sh";
    const std::string marker = platform::utf16ToUtf8(qvl_test::uniqueName(L"after awkward output "));
    qvl_test::HostInstall dir("raw-out a\\0b\\n\nraw-out \\xff\\xfe\\xc3(\\n\nraw-out cr\\rinside\\n\n"
                        "raw-err \\0\\0\\n\nlong 70000\nout " +
                        marker + "\nwait-forever\n");
    qvl_test::TestService service(qvl_test::uniqueName(L"qvl-faults-output-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();

    ASSERT_TRUE(service.start()) << "StartServiceW failed: " << ::GetLastError();
    const qvl_test::ServiceState running = service.waitFor(SERVICE_RUNNING, kPatience);
    ASSERT_EQ(running.state, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, winservice::event_id::kDaemonOutput, marker, kPatience))
        << log->readNew().substr(0, 4000);
    EXPECT_EQ(service.query().state, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(dir.runningDaemons().size(), 1u);

    ASSERT_TRUE(service.control(SERVICE_CONTROL_STOP));
    const qvl_test::ServiceState stopped = service.waitFor(SERVICE_STOPPED, kPatience);
    EXPECT_EQ(stopped.state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.win32ExitCode, 0u);
    EXPECT_TRUE(dir.daemonsGoneWithin(10s));
}

// The daemon leaves a grandchild that holds its output pipes for ever: the
// stop still ends the service, cleanly and soon; only the grandchild, which
// is no daemon run, is left (the directory's clean-up ends it).
TEST(ServiceOutputFaults, StopWhileAGrandchildHoldsThePipesEndsTheService) {
    ASSERT_TRUE(qvl_test::programBuilt(shippedHostPath()));
    qvl_test::HostInstall dir("spawn-holder\nout up\nwait-forever\n");
    qvl_test::TestService service(qvl_test::uniqueName(L"qvl-faults-holder-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();

    ASSERT_TRUE(service.start()) << "StartServiceW failed: " << ::GetLastError();
    const qvl_test::ServiceState running = service.waitFor(SERVICE_RUNNING, kPatience);
    ASSERT_EQ(running.state, static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(dir.daemonsRunningWithin(2, 10s));
    ASSERT_EQ(dir.runningDaemons().size(), 2u) << "the daemon and its grandchild";

    ASSERT_TRUE(service.control(SERVICE_CONTROL_STOP));
    const qvl_test::ServiceState stopped = service.waitFor(SERVICE_STOPPED, kPatience);
    EXPECT_EQ(stopped.state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.win32ExitCode, 0u);
    EXPECT_EQ(stopped.serviceSpecificExitCode, 0u);
    EXPECT_TRUE(qvl_test::processGone(running.processId, dir.host(), 10s)) << "the host process is still there";
    EXPECT_EQ(dir.runningDaemons().size(), 1u) << "only the grandchild may be left";
}

}  // namespace
}  // namespace qvl_test
