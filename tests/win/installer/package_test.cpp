// The package under Wine's msiexec and service manager: install, upgrade,
// a refused downgrade, uninstall. Each case runs in a fresh Wine prefix
// (run_in_fresh_prefix.sh), as on a machine that never had the package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/utf.h"
#include "platform/win/event_source.h"
#include "tests/win/installer/installer_support.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/services_log.h"
#include "tests/win/support/test_service.h"
#include "winservice/host_texts.h"
#include "tests/win/support/patience.h"

namespace qvl_test {
namespace {

using namespace std::chrono_literals;

const std::wstring kService = L"quarvel-gateway";
const std::wstring kUpgradeCode = L"{0DCB72FE-C650-4FBF-9DFA-45F951F1A0EA}";
const std::wstring kEventSourceKey = std::wstring(platform::win::kApplicationLogKey) + L"\\" + winservice::kEventSource;
const std::wstring kLowerVersion = L"" QVL_LOWER_VERSION;
const std::wstring kHigherVersion = L"" QVL_HIGHER_VERSION;
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE

std::wstring installFolder() {
    wchar_t folder[MAX_PATH] = {};
    // The 64-bit Program Files, whatever the bitness of the asking process.
    ::ExpandEnvironmentStringsW(L"%ProgramW6432%\\Quarvel", folder, MAX_PATH);
    return folder;
}
std::wstring hostPath() { return installFolder() + L"\\qvl-gatewayd-service.exe"; }
std::wstring daemonPath() { return installFolder() + L"\\qvl-gatewayd.exe"; }

std::wstring logOption(const char* name) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return L" /l*v \"" + std::wstring(temp) + L"qvl-msi-" + platform::utf8ToUtf16(name) + L".log\"";
}

std::optional<DWORD> install(const char* msi, const char* logName) {
    return runMsiexec(L"/i \"" + windowsPath(msi) + L"\" /qn" + logOption(logName));
}
std::optional<DWORD> uninstall(const char* msi) {
    return runMsiexec(L"/x \"" + windowsPath(msi) + L"\" /qn" + logOption("uninstall"));
}

class Package : public testing::Test {
protected:
    void SetUp() override {
        log = ServicesLog::open();
        if (!log) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run through run_in_fresh_prefix.sh";
        ASSERT_FALSE(fileExists(installFolder())) << "not a fresh prefix";
    }

    std::optional<ServicesLog> log;
};

struct Running {
    DWORD host = 0;
    std::vector<DWORD> daemons;
};

// The service as the package leaves it once msiexec has ended: running
// (msiexec waited for the start), from the installed host, with one daemon
// from the install folder.
Running expectServiceRunning() {
    const auto status = serviceStatus(kService);
    if (!status) {
        ADD_FAILURE() << "no service " << platform::utf16ToUtf8(kService);
        return {};
    }
    EXPECT_EQ(status->state, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(status->controlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
    EXPECT_EQ(imagePathOf(status->processId), lowerCase(hostPath()));
    EXPECT_EQ(processesRunning(hostPath()).size(), 1u);
    // The host waits for a daemon's end before it starts the next one, so
    // at most one can run; the example daemon exits by itself after a few
    // seconds, so wait for one to be there.
    auto daemons = waitForProcesses(daemonPath(), 1, kPatience);
    EXPECT_EQ(daemons.size(), 1u) << "not one daemon from the install folder";
    return {status->processId, std::move(daemons)};
}

// The host and daemons of an earlier install have ended (a replaced
// service stops them; only then does one daemon mean one).
void expectEnded(const Running& before) {
    EXPECT_TRUE(processGone(before.host, hostPath())) << "the earlier host is still running";
    for (const DWORD daemon : before.daemons) {
        EXPECT_TRUE(processGone(daemon, daemonPath())) << "an earlier daemon is still running";
    }
}

void expectEventSourceValues() {
    const auto values = registryValues(kEventSourceKey);
    ASSERT_TRUE(values) << "no event source key";
    // Exactly what the host would write, and nothing besides.
    EXPECT_THAT(*values, ::testing::UnorderedElementsAreArray(hostEventSourceValues()));
}

std::wstring installedProductVersion() {
    const auto products = relatedProducts(kUpgradeCode);
    EXPECT_EQ(products.size(), 1u) << "not one product registered";
    return products.empty() ? L"" : productVersion(products.front());
}

TEST_F(Package, installsQuietlyAndStartsTheService) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "install"), 0u);

    expectServiceRunning();
    const auto config = serviceConfig(kService);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->binaryPath, L"\"" + hostPath() + L"\"") << "the binary path must be quoted";
    EXPECT_EQ(config->serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->startType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->account, L"LocalSystem");
    EXPECT_EQ(config->displayName, L"Quarvel Gateway");
    EXPECT_FALSE(config->description.empty());
    EXPECT_EQ(config->description.find(L'\n'), std::wstring::npos) << "one line";

    expectEventSourceValues();
    // The daemon's lines reach the event log, through the registered source.
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, winservice::event_id::kDaemonOutput,
                                "line 1: gateway is up", kPatience))
        << log->readNew();
    EXPECT_EQ(installedProductVersion(), kLowerVersion);
    EXPECT_EQ(fileVersion(hostPath()), kLowerVersion);
}

TEST_F(Package, upgradesInPlaceAndRefusesADowngrade) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "lower"), 0u);
    const Running lower = expectServiceRunning();
    // The same version again changes nothing that matters.
    ASSERT_EQ(install(QVL_LOWER_MSI, "lower-again"), 0u);
    // Wine's msiexec restarts the service here; the earlier processes end.
    if (const auto now = serviceStatus(kService); now && now->processId != lower.host) expectEnded(lower);
    const Running lowerAgain = expectServiceRunning();
    EXPECT_EQ(installedProductVersion(), kLowerVersion);

    ASSERT_EQ(install(QVL_HIGHER_MSI, "higher"), 0u);
    expectEnded(lowerAgain);
    const Running higher = expectServiceRunning();
    EXPECT_EQ(installedProductVersion(), kHigherVersion);
    EXPECT_EQ(fileVersion(hostPath()), kHigherVersion);
    const auto config = serviceConfig(kService);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->binaryPath, L"\"" + hostPath() + L"\"");
    expectEventSourceValues();

    // The lower version is refused and leaves the higher one as it was,
    // its host still the same process.
    EXPECT_EQ(install(QVL_LOWER_MSI, "downgrade"), kInstallFailure);
    EXPECT_EQ(expectServiceRunning().host, higher.host);
    EXPECT_EQ(installedProductVersion(), kHigherVersion);
    EXPECT_EQ(fileVersion(hostPath()), kHigherVersion);
}

TEST_F(Package, uninstallRemovesServiceFilesAndEventSource) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "install"), 0u);
    const Running installed = expectServiceRunning();
    // A value the package did not write (an administrator's, say) does not
    // keep the key.
    ASSERT_TRUE(setRegistryString(kEventSourceKey, L"CategoryMessageFile", L"C:\\elsewhere\\categories.dll"));

    ASSERT_EQ(uninstall(QVL_LOWER_MSI), 0u);
    EXPECT_EQ(openServiceError(kService), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    expectEnded(installed);
    EXPECT_TRUE(processesRunning(daemonPath()).empty());
    EXPECT_TRUE(processesRunning(hostPath()).empty());
    EXPECT_FALSE(fileExists(hostPath()));
    EXPECT_FALSE(fileExists(daemonPath()));
    EXPECT_FALSE(fileExists(installFolder()));
    EXPECT_FALSE(registryValues(kEventSourceKey)) << "the event source key is left";
    EXPECT_TRUE(relatedProducts(kUpgradeCode).empty());
}

}  // namespace
}  // namespace qvl_test
