// Console mode writes nothing to the registry and does not use the event
// log. The service handler runs here with HKEY_LOCAL_MACHINE redirected,
// for this process, to a key of the test's own (holding the Application
// log's key, so that a registration could succeed), and the fault points
// count every call into the event log. As a service the same run writes the
// source's key there and opens the event log, which shows the probes see
// what they look for.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/core/channel.h"
#include "platform/core/select.h"
#include "platform/core/timer.h"
#include "platform/win/event_source.h"
#include "platform/win/executable_path.h"
#include "tests/win/support/faults/fault_control.h"
#include "platform/win/unique_handle.h"
#include "tests/support/patience.h"
#include "tests/win/support/files.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/temporary_directory.h"
#include "winservice/serve_windows.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;
namespace svc = platform::svc;
using namespace std::chrono_literals;
using platform::win::FaultSite;

// Keys and values in the tree under `key`, itself included.
unsigned long entriesUnder(HKEY key) {
    DWORD subkeys = 0;
    DWORD values = 0;
    DWORD longestName = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestName, nullptr, &values, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS) {
        return 0;
    }
    unsigned long count = 1 + values;
    std::wstring name(longestName + 1, L'\0');
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        platform::win::UniqueRegistryKey child;
        if (::RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, child.put()) == ERROR_SUCCESS) {
            count += entriesUnder(child.get());
        }
    }
    return count;
}

// HKEY_LOCAL_MACHINE, for this process, is a key of the test's
// own for the scope.
class PrivateMachineKey {
public:
    PrivateMachineKey() {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, root_.put(), nullptr) != ERROR_SUCCESS) {
            return;
        }
        platform::win::UniqueRegistryKey application;
        if (::RegCreateKeyExW(root_.get(), platform::win::kApplicationLogKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, application.put(), nullptr) != ERROR_SUCCESS) {
            return;
        }
        overridden_ = ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_.get()) == ERROR_SUCCESS;
    }
    ~PrivateMachineKey() {
        if (overridden_) ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        root_.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    PrivateMachineKey(const PrivateMachineKey&) = delete;
    PrivateMachineKey& operator=(const PrivateMachineKey&) = delete;

    [[nodiscard]] bool ready() const { return overridden_; }
    [[nodiscard]] unsigned long entries() const { return entriesUnder(root_.get()); }

private:
    const std::wstring path_ = L"Software\\QuarvelConsoleTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(::GetTickCount64());
    platform::win::UniqueRegistryKey root_;
    bool overridden_ = false;
};

// Every site of a call into the event log, its registry key included.
constexpr FaultSite kEventLogSites[] = {
    FaultSite::EventLogKeyOpen,         FaultSite::EventSourceKeyCreate,      FaultSite::EventSourceCustomSource,
    FaultSite::EventSourceMessageFile,  FaultSite::EventSourceTypesSupported, FaultSite::EventLogOpen,
    FaultSite::EventLogReport,          FaultSite::EventLogClose};

unsigned eventLogCalls() {
    unsigned calls = 0;
    for (const FaultSite site : kEventLogSites) calls += faults::reached(site);
    return calls;
}

std::wstring directoryOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

// One run of Execute whose daemon prints a line and ends with status 3,
// with the test as its runner, stopped once the end has been logged (to
// the console) or after a while (as a service, where the test does not see
// the log). Standard output goes to a file for the scope.
class HandlerRun {
public:
    explicit HandlerRun(bool isDebug) {
        const auto self = platform::win::currentExecutablePath();
        if (!self.ok()) return;
        // Unique: suites run at once from one build share the directory, and
        // each Wine prefix gives the same process ids.
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        daemon_ = directoryOf(self.value()) + L"\\qvl-gatewayd-console-" + std::to_wstring(::GetCurrentProcessId()) +
                  L"-" + std::to_wstring(now.QuadPart) + L".exe";
        if (!installFixtureDaemon(daemon_, "out hello\nexit 3\n")) return;
        handler_.isDebug = isDebug;
        handler_.svcName = L"quarvel-gateway";
        handler_.exeName = daemon_.substr(daemon_.find_last_of(L'\\') + 1);
        handler_.args = {L"service"};
        handler_.restartDelay = 60s;
        installed_ = true;
    }
    ~HandlerRun() {
        endProcessesRunning(daemon_);
        ::DeleteFileW(daemon_.c_str());
        ::DeleteFileW(scriptPathFor(daemon_).c_str());
    }
    HandlerRun(const HandlerRun&) = delete;
    HandlerRun& operator=(const HandlerRun&) = delete;

    [[nodiscard]] bool installed() const { return installed_; }

    // What the run wrote on standard output; nullopt if it did not run
    // through start, the logged end and a stop.
    std::optional<std::string> runAndStop() {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        const std::wstring outputPath = output_.file(L"stdout.txt");
        platform::win::UniqueKernelHandle output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                               &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                               nullptr));
        if (!output) return std::nullopt;
        const HANDLE original = ::GetStdHandle(STD_OUTPUT_HANDLE);
        ::SetStdHandle(STD_OUTPUT_HANDLE, output.get());
        std::thread handler([this] { results_.send(handler_.Execute({L"quarvel-gateway"}, requests_, changes_)); });
        bool ran = nextReport() && nextReport();  // start-pending, running
        if (ran && handler_.isDebug) {
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (readWholeFile(outputPath).find("Service Exited: exit status 3") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
        } else if (ran) {
            std::this_thread::sleep_for(1s);
        }
        platform::ControlRequest stop;
        stop.command = svc::kControlStop;
        platform::SendCase<platform::ControlRequest> send(requests_, stop);
        platform::OneShotTimer timer(kPatience);
        ran = ran && platform::select({&send, &timer}) == 0 && nextReport();
        const auto result = results_.receive();
        handler.join();
        ::SetStdHandle(STD_OUTPUT_HANDLE, original);
        output.reset();
        if (!ran || result.exitCode != 0) return std::nullopt;
        return readWholeFile(outputPath);
    }

private:
    [[nodiscard]] bool nextReport() {
        std::optional<platform::StatusReport> report;
        platform::ReceiveCase<platform::StatusReport> receive(changes_, report);
        platform::OneShotTimer timer(kPatience);
        (void)platform::select({&receive, &timer});
        return report.has_value();
    }

    std::wstring daemon_;
    bool installed_ = false;
    TemporaryDirectory output_;
    winservice::svcf handler_;
    platform::Channel<platform::ControlRequest> requests_;
    platform::Channel<platform::StatusReport> changes_;
    platform::Channel<platform::ExecuteResult> results_{1};
};

TEST(ConsoleMode, WritesNothingToTheRegistryAndDoesNotUseTheEventLog) {
    const PrivateMachineKey machine;
    ASSERT_TRUE(machine.ready());
    const unsigned long entriesBefore = machine.entries();
    const unsigned callsBefore = eventLogCalls();
    HandlerRun run(true);
    ASSERT_TRUE(run.installed());

    const auto output = run.runAndStop();
    ASSERT_TRUE(output.has_value());
    EXPECT_NE(output->find("Quarvel.info(5): hello\n"), std::string::npos) << *output;
    EXPECT_NE(output->find("Quarvel.error(1): Service Exited: exit status 3\n"), std::string::npos) << *output;
    EXPECT_EQ(machine.entries(), entriesBefore) << "console mode wrote to the registry";
    EXPECT_EQ(eventLogCalls(), callsBefore) << "console mode called into the event log";
}

// The control: the same probes see a service's registration and event log.
TEST(ConsoleMode, TheProbesSeeAServicesRegistryWritesAndEventLog) {
    const PrivateMachineKey machine;
    ASSERT_TRUE(machine.ready());
    const unsigned long entriesBefore = machine.entries();
    const unsigned openedBefore = faults::reached(FaultSite::EventLogOpen);
    HandlerRun run(false);
    ASSERT_TRUE(run.installed());

    ASSERT_TRUE(run.runAndStop().has_value());
    EXPECT_EQ(machine.entries(), entriesBefore + 4) << "the source's key and its three values";
    EXPECT_EQ(faults::reached(FaultSite::EventLogOpen), openedBefore + 1);
}

}  // namespace
}  // namespace qvl_test
