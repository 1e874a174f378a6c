// The package's upgrades and maintenance runs as the installer alone
// decides them: the properties that list the products to remove taken only
// as FindRelatedProducts sets them, settings given to a plain reinstall
// applied, a failure late in an upgrade (after the old version's removal)
// leaving no daemon, and many upgrades in a row leaving one daemon each
// time. Each case runs in a fresh Wine prefix (run_in_fresh_prefix.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"
#include "tests/support/patience.h"
#include "tests/win/installer/installer_support.h"
#include "tests/win/installer/package_files.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/services_log.h"

namespace qvl_test {
namespace {

using namespace std::chrono_literals;
using platform::win::UniqueKernelHandle;

const std::wstring kServiceName = L"quarvel-gateway";
const std::wstring kExampleUpgradeCode = L"{7E4A1F6C-2B38-4D95-8C07-5F1A9E3B6D24}";
const std::wstring kGatewayUpgradeCode = L"{0DCB72FE-C650-4FBF-9DFA-45F951F1A0EA}";
// The other product on the machine (bystander.wxs).
const std::wstring kBystanderProduct = L"{6F1B7C2E-94D3-4A58-B2E0-3C7D91A4E586}";
const std::wstring kLowerPackageVersion = L"" QVL_LOWER_VERSION;
constexpr DWORD kFailed = 1603;  // ERROR_INSTALL_FAILURE
// What Wine's msiexec gives for an install that failed after its changes
// began (Windows gives 1603, ERROR_INSTALL_FAILURE).
constexpr DWORD kWineFailedLate = 1627;  // ERROR_FUNCTION_FAILED

std::wstring defaultFolder() {
    wchar_t folder[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%ProgramW6432%\\Quarvel", folder, MAX_PATH);
    return folder;
}
std::wstring hostIn(const std::wstring& folder) { return folder + L"\\qvl-gatewayd-service.exe"; }
std::wstring daemonIn(const std::wstring& folder) { return folder + L"\\qvl-gatewayd.exe"; }

std::wstring msiLog(const std::string& name) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"qvl-msi-" + platform::utf8ToUtf16(name) + L".log";
}
bool msiLogHolds(const std::string& name, const std::string& text) {
    return readWholeFile(msiLog(name)).find(text) != std::string::npos;
}

// msiexec ACTION "MSI" /qn PROPERTIES, logged to `name`; `properties`
// starts with a space.
std::optional<DWORD> msiexec(const wchar_t* action, const char* msi, const std::string& name,
                             const std::wstring& properties = L"") {
    return runMsiexec(std::wstring(action) + L" \"" + windowsPath(msi) + L"\" /qn" + properties + L" /l*v \"" +
                      msiLog(name) + L"\"");
}
std::optional<DWORD> installPackage(const char* msi, const std::string& name, const std::wstring& properties = L"") {
    return msiexec(L"/i", msi, name, properties);
}

bool bystanderInstalled() { return !productVersion(kBystanderProduct).empty(); }

// The installed service, running, and its one daemon from `folder`.
struct Serving {
    DWORD host = 0;
    std::vector<DWORD> daemons;
};
Serving expectServing(const std::wstring& folder = defaultFolder()) {
    const auto status = serviceStatus(kServiceName);
    if (!status) {
        ADD_FAILURE() << "no service";
        return {};
    }
    EXPECT_EQ(status->state, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(imagePathOf(status->processId), lowerCase(hostIn(folder)));
    auto daemons = waitForProcesses(daemonIn(folder), 1, kPatience);
    EXPECT_EQ(daemons.size(), 1u) << "not one daemon";
    return {status->processId, std::move(daemons)};
}

class PackageUpgrade : public testing::Test {
protected:
    void SetUp() override {
        if (!ServicesLog::open()) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run through run_in_fresh_prefix.sh";
        ASSERT_FALSE(fileExists(defaultFolder())) << "not a fresh prefix";
    }
};

struct GivenDetection {
    const char* name;
    const wchar_t* run;  // msiexec's action
    const char* msi;
    std::wstring properties;
    const char* refused;  // the log's line, after "refused: "
};

// The properties that list the products to remove are the installer's
// alone: given on the command line, to a first install, a repair, a
// maintenance install, an uninstall or an upgrade, each is refused before
// anything changes, and the other product stays installed (before this, a
// repair given its product code removed it). Only FindRelatedProducts'
// own findings remove a product: the upgrade at the end removes the lower
// version and nothing else.
TEST_F(PackageUpgrade, upgradeDetectionPropertiesAreTheInstallersOnly) {
    ASSERT_EQ(runMsiexec(L"/i \"" + windowsPath(QVL_BYSTANDER_MSI) + L"\" /qn"), 0u);
    ASSERT_TRUE(bystanderInstalled());
    const std::wstring bystander = L"WIX_UPGRADE_DETECTED=" + kBystanderProduct;
    const std::string bystanderText = "WIX_UPGRADE_DETECTED=\"" + platform::utf16ToUtf8(kBystanderProduct) +
                                      "\": only the installer sets it";

    EXPECT_EQ(installPackage(QVL_LOWER_MSI, "first-install", L" " + bystander), kFailed);
    EXPECT_TRUE(msiLogHolds("first-install", "CheckUpgradeProperties: refused: " + bystanderText));
    EXPECT_TRUE(relatedProducts(kExampleUpgradeCode).empty());
    EXPECT_TRUE(bystanderInstalled());

    ASSERT_EQ(installPackage(QVL_LOWER_MSI, "lower"), 0u);
    const Serving lower = expectServing();
    const std::wstring lowerProduct = relatedProducts(kExampleUpgradeCode).at(0);
    const GivenDetection cases[] = {
        {"repair", L"/i", QVL_LOWER_MSI, L" REINSTALL=ALL REINSTALLMODE=amus " + bystander, bystanderText.c_str()},
        {"maintenance", L"/i", QVL_LOWER_MSI, L" " + bystander, bystanderText.c_str()},
        {"uninstall", L"/x", QVL_LOWER_MSI, L" " + bystander, bystanderText.c_str()},
        {"upgrade", L"/i", QVL_HIGHER_MSI, L" " + bystander, bystanderText.c_str()},
        {"downgrade-found", L"/i", QVL_LOWER_MSI, L" REINSTALL=ALL WIX_DOWNGRADE_DETECTED=" + kBystanderProduct,
         "WIX_DOWNGRADE_DETECTED=\"{"},
        {"other-flavour-found", L"/i", QVL_HIGHER_MSI, L" QVL_OTHER_FLAVOUR_FOUND=" + kBystanderProduct,
         "QVL_OTHER_FLAVOUR_FOUND=\"{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(msiexec(c.run, c.msi, c.name, c.properties), kFailed);
        EXPECT_TRUE(msiLogHolds(c.name, std::string("CheckUpgradeProperties: refused: ") + c.refused))
            << "the log does not say: refused: " << c.refused;
        EXPECT_TRUE(bystanderInstalled()) << "the other product was removed";
        EXPECT_EQ(relatedProducts(kExampleUpgradeCode), std::vector<std::wstring>{lowerProduct});
        EXPECT_EQ(expectServing().host, lower.host) << "the installed version was touched";
    }

    ASSERT_EQ(installPackage(QVL_HIGHER_MSI, "higher"), 0u);
    EXPECT_TRUE(bystanderInstalled());
    const auto products = relatedProducts(kExampleUpgradeCode);
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(productVersion(products.front()), L"" QVL_HIGHER_VERSION);
    expectServing();
    ASSERT_EQ(msiexec(L"/x", QVL_HIGHER_MSI, "uninstall-higher"), 0u);
    EXPECT_TRUE(bystanderInstalled());
}

// A service setting given to the installed package again without REINSTALL
// is applied: on Windows nothing of the package would run (every
// component's action state is empty), so the package asks for a
// reinstall itself; Wine runs the whole install either way, so here the
// log shows that the package asked and the service shows the setting.
TEST_F(PackageUpgrade, settingsGivenToAPlainReinstallAreApplied) {
    ASSERT_EQ(installPackage(QVL_LOWER_MSI, "lower"), 0u);
    expectServing();
    ASSERT_EQ(installPackage(QVL_LOWER_MSI, "again"), 0u);
    EXPECT_FALSE(msiLogHolds("again", "SetReinstallForSettings. Return value 1"))
        << "a reinstall without settings was made a reinstall";

    ASSERT_EQ(installPackage(QVL_LOWER_MSI, "manual", L" SERVICE_START=manual"), 0u);
    EXPECT_TRUE(msiLogHolds("manual", "SetReinstallForSettings. Return value 1"));
    EXPECT_TRUE(msiLogHolds("manual", "ConfigureServiceSettings: service quarvel-gateway: start manual"));
    const auto config = serviceConfig(kServiceName);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->startType, static_cast<DWORD>(SERVICE_DEMAND_START));
    expectServing();
}

// A process of `image` opened while it runs, to see how it ended.
struct Watched {
    DWORD pid = 0;
    std::wstring image;
    UniqueKernelHandle process;
};

// Opens each process of the images as it appears, at each look().
class ProcessWatch {
public:
    explicit ProcessWatch(std::vector<std::wstring> images) : images_(std::move(images)) {}
    void look() {
        for (const auto& image : images_) {
            for (const DWORD pid : processesRunning(image)) {
                bool known = false;
                for (const auto& w : watched_) known = known || w.pid == pid;
                if (known) continue;
                UniqueKernelHandle process(
                    ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
                if (process && lowerCase(imagePathOf(pid)) == lowerCase(image)) {
                    watched_.push_back({pid, image, std::move(process)});
                }
            }
        }
    }
    std::vector<Watched>& watched() { return watched_; }

private:
    std::vector<std::wstring> images_;
    std::vector<Watched> watched_;
};

// An upgrade that fails after the old version is removed and the new
// service is started (the test package's last action fails). On Windows
// the documented rollback puts the old version back, running; Wine's
// rollback uninstalls what was in place, so here neither version is left
// registered, no service, no files. In both, every host and daemon that
// ran (watched while msiexec runs) has ended, each host with exit status
// 0: no daemon is left running.
TEST_F(PackageUpgrade, lateFailureInAnUpgradeLeavesNoDaemon) {
    ASSERT_EQ(installPackage(QVL_LOWER_MSI, "lower"), 0u);
    const Serving lower = expectServing();
    ProcessWatch watch({hostIn(defaultFolder()), daemonIn(defaultFolder())});
    watch.look();
    ASSERT_GE(watch.watched().size(), 2u);

    std::optional<DWORD> result;
    std::atomic<bool> ended{false};
    std::thread upgrade([&] {
        result = installPackage(QVL_FAILS_LATE_MSI, "fails-late");
        ended = true;
    });
    // The new host and its daemon live only while the upgrade runs.
    while (!ended) {
        watch.look();
        std::this_thread::sleep_for(20ms);
    }
    upgrade.join();
    EXPECT_EQ(result, kWineFailedLate);
    EXPECT_TRUE(msiLogHolds("fails-late", "QvlTestFailLate"));

    for (auto& w : watch.watched()) {
        SCOPED_TRACE(platform::utf16ToUtf8(w.image) + " " + std::to_string(w.pid));
        ASSERT_EQ(::WaitForSingleObject(w.process.get(), 0), WAIT_OBJECT_0) << "still running after the upgrade";
    }
    std::size_t hosts = 0;
    for (auto& w : watch.watched()) {
        if (w.image != hostIn(defaultFolder())) continue;
        ++hosts;
        DWORD status = 1;
        EXPECT_TRUE(::GetExitCodeProcess(w.process.get(), &status));
        EXPECT_EQ(status, 0u) << "host " << w.pid << " did not end with status 0";
    }
    std::cout << "hosts seen: " << hosts << ", processes seen: " << watch.watched().size() << "\n";
    EXPECT_TRUE(processesRunning(daemonIn(defaultFolder())).empty());
    EXPECT_TRUE(processesRunning(hostIn(defaultFolder())).empty());
    EXPECT_TRUE(processGone(lower.host, hostIn(defaultFolder()), 0ms));
    // What Wine's rollback leaves: nothing of either version.
    EXPECT_TRUE(relatedProducts(kExampleUpgradeCode).empty());
    EXPECT_EQ(openServiceError(kServiceName), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(fileExists(hostIn(defaultFolder())));
}

// Upgrades in a row, each in the moments after the installed version's
// start, as a deployment that installs and then upgrades meets them: the
// lower version installed, at once the higher one over it, then an
// uninstall, again and again. After each upgrade the new service runs with
// exactly one daemon and the old host and daemon have ended; after each
// uninstall no host or daemon runs. (Before the package stopped the
// service itself, Wine's service manager now and then ended the old host
// before it could end its daemon, which ran on beside the new one.)
// QVL_UPGRADE_STRESS_COUNT sets how many (50); upgrade_stress.sh shares
// them among prefixes running at once, beside busy loops.
TEST_F(PackageUpgrade, upgradesInARowLeaveOneDaemon) {
    const char* count = std::getenv("QVL_UPGRADE_STRESS_COUNT");
    const int upgrades = count != nullptr ? std::atoi(count) : 50;
    const std::wstring host = hostIn(defaultFolder());
    const std::wstring daemon = daemonIn(defaultFolder());
    std::mt19937 random(20270104);
    int failures = 0;
    for (int n = 1; n <= upgrades && failures < 3; ++n) {
        const std::string step = std::to_string(n);
        SCOPED_TRACE("upgrade " + step);
        ASSERT_EQ(installPackage(QVL_LOWER_MSI, "lower-" + step), 0u);
        const auto lower = serviceStatus(kServiceName);
        const auto lowerDaemons = waitForProcesses(daemon, 1, kPatience);
        // Right after the start, or a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
        const auto started = std::chrono::steady_clock::now();
        const auto result = installPackage(QVL_HIGHER_MSI, "higher-" + step);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const auto daemons = waitForProcesses(daemon, 1, kPatience);
        std::cout << "upgrade " << n << ": exit " << (result ? std::to_string(*result) : "none") << " after "
                  << took.count() << " ms, daemons " << daemons.size() << "\n";
        EXPECT_EQ(result, 0u);
        // The package's own stop, waited for, before the old version's
        // removal deleted the service.
        EXPECT_TRUE(msiLogHolds("higher-" + step, "StopServiceBeforeRemoval: stopped quarvel-gateway"));
        EXPECT_EQ(daemons.size(), 1u) << "not one daemon after the upgrade";
        for (const DWORD old : lowerDaemons) {
            EXPECT_TRUE(processGone(old, daemon, 0ms)) << "the old daemon " << old << " runs beside the new one";
        }
        if (lower) {
            EXPECT_TRUE(processGone(lower->processId, host)) << "the old host still runs";
        }

        const auto status = serviceStatus(kServiceName);
        EXPECT_EQ(msiexec(L"/x", QVL_HIGHER_MSI, "uninstall-" + step), 0u);
        if (status) {
            EXPECT_TRUE(processGone(status->processId, host)) << "the host still runs after the uninstall";
        }
        EXPECT_TRUE(processesRunning(daemon).empty()) << "a daemon runs after the uninstall";
        if (testing::Test::HasFailure()) ++failures;
    }
}

}  // namespace
}  // namespace qvl_test
