// The fault-point host under Wine's service manager, when a call it makes
// before the daemon starts fails: the service's final status, the event it
// logs, and that no daemon ever starts. The faults are armed through the
// file beside the host, since a service does not get the test's
// environment.
#include <cstdint>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/utf.h"
#include "platform/win/event_source.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/files.h"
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

struct ServiceStartCase {
    const char* what;
    std::string faults;
    bool sourceMissing = false;  // the event source is deleted before the start
    DWORD win32ExitCode = 0;
    DWORD serviceSpecificExitCode = 0;
    std::string event{};   // the error event's text, if one is logged
    std::uint32_t eventId = winservice::event_id::kNoCurrentExecutable;
    DWORD exitStatus = 0;  // the host process's
};

void PrintTo(const ServiceStartCase& c, std::ostream* os) { *os << c.what; }

std::wstring eventSourceKey() {
    return std::wstring(platform::win::kApplicationLogKey) + L"\\" + winservice::kEventSource;
}

// The exit status of the host, once it ended within `limit`; nullopt if no
// host ran or it did not end. A host that fails at its start is gone in a
// moment, before a look at the running processes may find it; the service
// manager still holds its process then, so it is found among the ended.
std::optional<DWORD> hostExitStatus(const std::wstring& host, std::chrono::milliseconds limit) {
    const platform::win::UniqueKernelHandle process = openProcessOfImage(host);
    if (!process || ::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    if (!::GetExitCodeProcess(process.get(), &status)) return std::nullopt;
    return status;
}

class ServiceStartFailure : public ::testing::TestWithParam<ServiceStartCase> {};

TEST_P(ServiceStartFailure, StopsWithItsCodeAndStartsNoDaemon) {
    const ServiceStartCase& c = GetParam();
    ASSERT_TRUE(programBuilt(faultsHostPath()));
    auto log = ServicesLog::open();
    if (!log) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run under scripts/test.sh";

    const std::string daemonLine = platform::utf16ToUtf8(uniqueName(L"daemon started "));
    InstallOptions faultsHost;
    faultsHost.host = faultsHostPath();
    const HostInstall dir("out " + daemonLine + "\nwait-forever\n", faultsHost);
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(writeFile(dir.host() + L".faults", c.faults));
    if (c.sourceMissing) {
        ASSERT_TRUE(deleteRegistryKey(eventSourceKey()));
    }

    TestService service(uniqueName(L"qvl-fault-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();
    // Wine's StartServiceW waits while the service is starting, and fails
    // with ERROR_SERVICE_REQUEST_TIMEOUT when it stopped instead.
    if (!service.start()) {
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    }

    const ServiceState state = service.waitFor(SERVICE_STOPPED, kPatience);
    EXPECT_EQ(state.state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(state.win32ExitCode, c.win32ExitCode);
    EXPECT_EQ(state.serviceSpecificExitCode, c.serviceSpecificExitCode);
    if (!c.event.empty()) {
        EXPECT_TRUE(log->waitForEvent(EVENTLOG_ERROR_TYPE, c.eventId, c.event, kPatience))
            << log->readNew();
    }
    EXPECT_EQ(hostExitStatus(dir.host(), 10s), std::optional<DWORD>(c.exitStatus));
    EXPECT_TRUE(dir.runningDaemons().empty());
    EXPECT_EQ(log->readNew().find(daemonLine), std::string::npos) << "a daemon ran";

    // The host ends; one that hangs must not outlive its test.
    for (const DWORD pid : processesRunning(dir.host())) {
        if (processGone(pid, dir.host(), 10s)) continue;
        ADD_FAILURE() << "the host still runs";
        endProcess(pid, dir.host());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ServiceStartFailure,
    ::testing::Values(
        // No status handle: nothing can be reported, so the process itself
        // must end, the runner failing ("error: ...", status 1). Wine's
        // service manager marks the service stopped with this code, and ends
        // a host that hangs in its start itself, with another status.
        ServiceStartCase{.what = "ServiceControlHandler",
                         .faults = "ServiceControlHandler:1:5",
                         .win32ExitCode = ERROR_SERVICE_NEVER_STARTED,
                         .exitStatus = 1},
        // The handler's thread (the dispatcher's is the first): stopped with
        // the error's code, and the runner fails with it.
        ServiceStartCase{.what = "ThreadStart",
                         .faults = "ThreadStart:2:8",
                         .win32ExitCode = ERROR_NOT_ENOUGH_MEMORY,
                         .exitStatus = 1},
        // The supervision's thread (after the dispatcher's and the
        // handler's): logged as the run's end, and the start fails with its
        // own code, so the recovery actions start the service again.
        ServiceStartCase{.what = "SupervisionThread",
                         .faults = "ThreadStart:3:8",
                         .win32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR,
                         .serviceSpecificExitCode = 4,
                         .event = winservice::serviceExitedText(platform::win::systemError(8)),
                         .eventId = winservice::event_id::kServiceExited},
        ServiceStartCase{.what = "EventLogKeyOpen",
                         .faults = "EventLogKeyOpen:0:5",
                         .sourceMissing = true,
                         .win32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR,
                         .serviceSpecificExitCode = 3},
        ServiceStartCase{.what = "EventSourceKeyCreate",
                         .faults = "EventSourceKeyCreate:0:5",
                         .sourceMissing = true,
                         .win32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR,
                         .serviceSpecificExitCode = 3},
        ServiceStartCase{.what = "EventLogOpen",
                         .faults = "EventLogOpen:1:5",
                         .win32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR,
                         .serviceSpecificExitCode = 1},
        ServiceStartCase{.what = "ExecutablePath",
                         .faults = "ExecutablePath:1:5",
                         .win32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR,
                         .serviceSpecificExitCode = 2,
                         .event = winservice::noCurrentExecutableText(platform::win::systemError(5))}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

}  // namespace
}  // namespace qvl_test
