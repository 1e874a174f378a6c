// The package under Wine's msiexec and service manager: install, upgrade,
// a refused downgrade, uninstall; the install folder and service settings
// an upgrade or repair keeps; the packages it refuses. Each case runs in a
// fresh Wine prefix (run_in_fresh_prefix.sh), as on a machine that never
// had the package.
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
#include "tests/win/installer/package_files.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/services_log.h"
#include "tests/win/support/test_service.h"
#include "winservice/host_texts.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

using namespace std::chrono_literals;

const std::wstring kService = L"quarvel-gateway";
// The test packages of the two flavours: lower and higher bundle the example
// daemon, real A and real B another daemon each.
const std::wstring kUpgradeCode = L"{7E4A1F6C-2B38-4D95-8C07-5F1A9E3B6D24}";
const std::wstring kRealUpgradeCode = L"{0DCB72FE-C650-4FBF-9DFA-45F951F1A0EA}";
const std::wstring kEventSourceKey = std::wstring(platform::win::kApplicationLogKey) + L"\\" + winservice::kEventSource;
// Where the package remembers what it installed.
const std::wstring kProductKey = L"SOFTWARE\\Quarvel\\Gateway";
const std::wstring kLowerVersion = L"" QVL_LOWER_VERSION;
const std::wstring kHigherVersion = L"" QVL_HIGHER_VERSION;
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE

std::wstring installFolder() {
    wchar_t folder[MAX_PATH] = {};
    // The 64-bit Program Files, whatever the bitness of the asking process.
    ::ExpandEnvironmentStringsW(L"%ProgramW6432%\\Quarvel", folder, MAX_PATH);
    return folder;
}
// A folder outside Program Files, with a space.
const std::wstring kChosenFolder = L"C:\\Apps\\Quarvel GW";
std::wstring hostPath(const std::wstring& folder = installFolder()) { return folder + L"\\qvl-gatewayd-service.exe"; }
std::wstring daemonPath(const std::wstring& folder = installFolder()) { return folder + L"\\qvl-gatewayd.exe"; }

std::wstring logPath(const char* name) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"qvl-msi-" + platform::utf8ToUtf16(name) + L".log";
}
std::wstring logOption(const char* name) { return L" /l*v \"" + logPath(name) + L"\""; }
// Whether msiexec's log `name` holds `text`.
bool logged(const char* name, const std::string& text) {
    return readWholeFile(logPath(name)).find(text) != std::string::npos;
}

// `properties` starts with a space.
std::optional<DWORD> install(const char* msi, const char* logName, const std::wstring& properties = L"") {
    return runMsiexec(L"/i \"" + windowsPath(msi) + L"\" /qn" + properties + logOption(logName));
}
// Windows Installer's repair of every file whatever its version, and of
// the registry and shortcuts (Wine's msiexec has no /f).
std::optional<DWORD> repair(const char* msi, const char* logName, const std::wstring& properties = L"") {
    return install(msi, logName, L" REINSTALL=ALL REINSTALLMODE=amus" + properties);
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
Running expectServiceRunning(const std::wstring& folder = installFolder()) {
    const auto status = serviceStatus(kService);
    if (!status) {
        ADD_FAILURE() << "no service " << platform::utf16ToUtf8(kService);
        return {};
    }
    EXPECT_EQ(status->state, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(status->controlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
    EXPECT_EQ(imagePathOf(status->processId), lowerCase(hostPath(folder)));
    EXPECT_EQ(processesRunning(hostPath(folder)).size(), 1u);
    // The host waits for a daemon's end before it starts the next one, so
    // at most one can run; the example daemon exits by itself after a few
    // seconds, so wait for one to be there.
    auto daemons = waitForProcesses(daemonPath(folder), 1, kPatience);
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

void expectBinaryPathIn(const std::wstring& folder = installFolder()) {
    const auto config = serviceConfig(kService);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->binaryPath, L"\"" + hostPath(folder) + L"\"") << "the binary path must be quoted";
}

// Nothing of a package is left: no service, no folder, no product.
void expectNothingInstalled(const std::wstring& folder = installFolder(),
                            const std::wstring& upgradeCode = kUpgradeCode) {
    EXPECT_EQ(openServiceError(kService), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(fileExists(folder));
    EXPECT_TRUE(relatedProducts(upgradeCode).empty());
}

std::wstring installedProduct(const std::wstring& upgradeCode = kUpgradeCode) {
    const auto products = relatedProducts(upgradeCode);
    EXPECT_EQ(products.size(), 1u) << "not one product registered";
    return products.empty() ? L"" : products.front();
}
std::wstring installedProductVersion() { return productVersion(installedProduct()); }

// What a detection script reads: the installed version, in four parts as
// the host's file version, and product code.
void expectDetectionValues(const std::wstring& version) {
    const auto text = [](const wchar_t* name) {
        const auto value = registryValue(kProductKey, name);
        return value ? value->text : L"(none)";
    };
    EXPECT_EQ(text(L"Version"), version + L".0");
    EXPECT_EQ(text(L"ProductCode"), installedProduct());
}

// The install's log holds this refusal, as every refusal is logged.
void expectRefused(const char* logName, const std::string& text) {
    EXPECT_TRUE(logged(logName, "refused: " + text)) << "the log does not say: refused: " << text;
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
    expectDetectionValues(kLowerVersion);
    EXPECT_EQ(productInstallLocation(installedProduct()), installFolder() + L"\\");
    // Every file the package names is installed, and nothing else; the
    // notices among them.
    const auto promised = packageFileNames(windowsPath(QVL_LOWER_MSI));
    EXPECT_THAT(promised, ::testing::Contains(L"THIRD-PARTY-NOTICES.txt"));
    EXPECT_THAT(filesIn(installFolder()), ::testing::UnorderedElementsAreArray(promised));
    // Wine's service manager keeps no recovery settings to read back; the
    // action says what it gave the service, and failed the install had the
    // service manager refused it.
    EXPECT_TRUE(logged("install", "ConfigureServiceSettings: service quarvel-gateway: start auto, account "
                                  "LocalSystem, recovery restart after 60s, restart after 60s, restart after "
                                  "300s (reset 86400s, non-zero exits too)"));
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
    expectDetectionValues(kHigherVersion);
    expectBinaryPathIn();
    expectEventSourceValues();

    // The lower version is refused and leaves the higher one as it was,
    // its host still the same process.
    EXPECT_EQ(install(QVL_LOWER_MSI, "downgrade"), kInstallFailure);
    expectRefused("downgrade", "downgrade: Quarvel Gateway (example daemon) " + platform::utf16ToUtf8(kHigherVersion) +
                                   " is installed");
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
    const std::wstring product = installedProduct();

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
    // Once more, by product code: nothing is installed to remove.
    EXPECT_EQ(runMsiexec(L"/x " + product + L" /qn" + logOption("uninstall-again")), 1605u);  // ERROR_UNKNOWN_PRODUCT
}

const std::wstring kServiceConfigTool = fixturePath(L"service_config_tool.exe");

TEST_F(Package, installsIntoAChosenFolderAndKeepsItAcrossUpgradeAndRepair) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "chosen", L" INSTALLFOLDER=\"" + kChosenFolder + L"\""), 0u);
    const auto expectInChosenFolder = [&](const char* when) {
        SCOPED_TRACE(when);
        expectServiceRunning(kChosenFolder);
        expectBinaryPathIn(kChosenFolder);
        EXPECT_TRUE(fileExists(daemonPath(kChosenFolder)));
        EXPECT_FALSE(fileExists(installFolder())) << "files in Program Files too";
        EXPECT_EQ(productInstallLocation(installedProduct()), kChosenFolder + L"\\");
    };
    expectInChosenFolder("install");
    // The folder the install made above it is made the machine's, as the
    // install folder is, so that no user can rename it and put another
    // there (Wine keeps no owner or access list to read back).
    EXPECT_TRUE(logged("chosen", "ProtectCreatedFolders: protected C:\\Apps"));

    // Neither names the folder again.
    ASSERT_EQ(install(QVL_HIGHER_MSI, "upgrade"), 0u);
    expectInChosenFolder("upgrade");
    EXPECT_EQ(installedProductVersion(), kHigherVersion);
    ASSERT_EQ(repair(QVL_HIGHER_MSI, "repair"), 0u);
    expectInChosenFolder("repair");

    // By product code, as a distribution tool does without the package.
    ASSERT_EQ(runMsiexec(L"/x " + installedProduct() + L" /qn" + logOption("uninstall")), 0u);
    expectNothingInstalled(kChosenFolder);
    EXPECT_FALSE(fileExists(L"C:\\Apps")) << "the folder the install made for the chosen one is left";
    EXPECT_FALSE(registryValues(kProductKey)) << "the remembered values are left";
}

// A parent folder the install made stays when something else is in it.
TEST_F(Package, uninstallKeepsAMadeFolderThatHoldsSomethingElse) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "install", L" INSTALLFOLDER=\"" + kChosenFolder + L"\""), 0u);
    ASSERT_TRUE(writeFile(L"C:\\Apps\\notes.txt", "an administrator's"));
    ASSERT_EQ(uninstall(QVL_LOWER_MSI), 0u);
    expectNothingInstalled(kChosenFolder);
    EXPECT_TRUE(fileExists(L"C:\\Apps\\notes.txt"));
}

struct StartAndAccount {
    DWORD startType;
    std::wstring account;
};

void expectServiceSettings(const StartAndAccount& expected) {
    const auto config = serviceConfig(kService);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->startType, expected.startType);
    EXPECT_EQ(config->account, expected.account);
}

TEST_F(Package, upgradeAndRepairKeepTheServiceSettingsOfTheMoment) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "lower", L" SERVICE_ACCOUNT=NetworkService"), 0u);
    expectServiceSettings({SERVICE_AUTO_START, L"NT AUTHORITY\\NetworkService"});
    expectServiceRunning();

    // What an administrator changes afterwards is what the upgrade keeps.
    ASSERT_EQ(runProgram(kServiceConfigTool, L"quarvel-gateway start=manual \"account=NT SERVICE\\quarvel-gateway\""),
              0u);
    const StartAndAccount administrators{SERVICE_DEMAND_START, L"NT SERVICE\\quarvel-gateway"};
    expectServiceSettings(administrators);

    ASSERT_EQ(install(QVL_HIGHER_MSI, "upgrade"), 0u);
    EXPECT_EQ(installedProductVersion(), kHigherVersion);
    expectServiceSettings(administrators);
    expectBinaryPathIn();
    expectServiceRunning();

    ASSERT_EQ(repair(QVL_HIGHER_MSI, "repair"), 0u);
    expectServiceSettings(administrators);
    // A property given again wins, and changes only its own setting.
    ASSERT_EQ(repair(QVL_HIGHER_MSI, "repair-auto", L" SERVICE_START=auto"), 0u);
    expectServiceSettings({SERVICE_AUTO_START, administrators.account});
    expectServiceRunning();
}

// An upgrade that this service manager cannot carry out (Wine's refuses a
// delayed start) is refused before anything changes, and leaves the
// installed version as it was: its product, its files in its folder, its
// service with its start type, running. (A failure after the changes
// began is rolled back by Windows Installer, the old version's removal
// included; Wine's rollback removes what the failed install put in place,
// the old version's files with it, so only the tables show that:
// package_tables_test.sh.)
TEST_F(Package, failedUpgradeKeepsTheInstalledVersion) {
    const std::wstring keep = L"C:\\Apps\\Keep";
    ASSERT_EQ(install(QVL_LOWER_MSI, "lower", L" INSTALLFOLDER=" + keep + L" SERVICE_START=manual"), 0u);
    expectServiceRunning(keep);
    const std::wstring product = installedProduct();

    EXPECT_EQ(install(QVL_HIGHER_MSI, "failed-upgrade", L" SERVICE_START=delayed"), kInstallFailure);
    expectRefused("failed-upgrade", "SERVICE_START=delayed: this service manager has no delayed automatic start");
    EXPECT_EQ(installedProduct(), product);
    EXPECT_EQ(installedProductVersion(), kLowerVersion);
    EXPECT_EQ(fileVersion(hostPath(keep)), kLowerVersion);
    EXPECT_TRUE(fileExists(daemonPath(keep)));
    expectServiceSettings({SERVICE_DEMAND_START, L"LocalSystem"});
    expectBinaryPathIn(keep);
    expectServiceRunning(keep);
    const auto remembered = registryValue(kProductKey, L"InstallFolder");
    EXPECT_TRUE(remembered && remembered->text == keep + L"\\") << "the remembered folder is gone";
    expectDetectionValues(kLowerVersion);
}

struct RefusedInstall {
    const char* name;
    std::wstring properties;
    // What the log says about it.
    const char* logged;
};

// The install stops, the log says why, and nothing is installed.
void expectRefused(const RefusedInstall& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install(QVL_LOWER_MSI, c.name, c.properties), kInstallFailure);
    EXPECT_TRUE(logged(c.name, c.logged)) << "the log does not say: " << c.logged;
    expectNothingInstalled();
}

// Each stops the install, leaves nothing installed, and says why.
TEST_F(Package, refusesPropertiesItCannotInstall) {
    const RefusedInstall cases[] = {
        {"install-dir", L" INSTALLDIR=\"C:\\Apps\\Quarvel\"", "refused: INSTALLDIR=\"C:\\Apps\\Quarvel\""},
        {"password-account", L" SERVICE_ACCOUNT=.\\gateway", "accounts with a password are not installed"},
        {"start-type", L" SERVICE_START=boot", "SERVICE_START=\"boot\" is not valid"},
        {"recovery", L" SERVICE_RECOVERY=60,1m", "SERVICE_RECOVERY=\"60,1m\" is not valid"},
        // Wine's service manager has no delayed start: the setting fails
        // once the service is installed, and the rollback removes it all.
        {"delayed-start", L" SERVICE_START=delayed", "failed: delayed automatic start: "},
    };
    for (const auto& c : cases) expectRefused(c);
}

// The folders a service running as LocalSystem must not be put in, each
// refused before anything is installed.
TEST_F(Package, refusesInstallFoldersThatAreNotLocalFullPaths) {
    const RefusedInstall cases[] = {
        {"relative", L" INSTALLFOLDER=Apps\\Q", "refused: INSTALLFOLDER=\"Apps\\Q\": not a full path"},
        {"drive-root", L" INSTALLFOLDER=C:\\", "refused: INSTALLFOLDER=\"C:\\\": a drive's root"},
        {"unc", L" INSTALLFOLDER=\\\\server\\share\\Q", "refused: INSTALLFOLDER=\"\\\\server\\share\\Q\": a network"},
        {"long-path", L" INSTALLFOLDER=\\\\?\\C:\\Apps\\Q", "refused: INSTALLFOLDER=\"\\\\?\\C:\\Apps\\Q\": a network"},
        {"windows", L" INSTALLFOLDER=C:\\windows\\Quarvel", "the Windows folder or a folder in it"},
    };
    for (const auto& c : cases) {
        expectRefused(c);
        EXPECT_FALSE(fileExists(L"C:\\windows\\Quarvel"));
    }
}

// A repair or an upgrade stays where the product is: another folder is
// refused, and the installed version runs on from its own.
TEST_F(Package, repairAndUpgradeCannotMoveTheProduct) {
    const std::wstring keep = L"C:\\Apps\\Keep";
    const std::wstring other = L" INSTALLFOLDER=C:\\Apps\\Other";
    ASSERT_EQ(install(QVL_LOWER_MSI, "lower", L" INSTALLFOLDER=" + keep), 0u);
    const Running before = expectServiceRunning(keep);
    EXPECT_EQ(repair(QVL_LOWER_MSI, "repair-elsewhere", other), kInstallFailure);
    EXPECT_EQ(install(QVL_HIGHER_MSI, "upgrade-elsewhere", other), kInstallFailure);
    for (const char* name : {"repair-elsewhere", "upgrade-elsewhere"}) {
        expectRefused(name, "INSTALLFOLDER=\"C:\\Apps\\Other\": the product is installed in \"C:\\Apps\\Keep\\\"");
    }
    EXPECT_FALSE(fileExists(L"C:\\Apps\\Other"));
    EXPECT_EQ(expectServiceRunning(keep).host, before.host);
    EXPECT_EQ(installedProductVersion(), kLowerVersion);
    // The same folder named again, in other letters, is no move.
    ASSERT_EQ(install(QVL_HIGHER_MSI, "upgrade-same", L" INSTALLFOLDER=c:\\apps\\keep\\"), 0u);
    expectServiceRunning(keep);
    expectBinaryPathIn(keep);
}

// A service that a package from before the remembered settings installed
// has no recovery because none was given: the upgrade gives the default
// (Wine's service manager keeps no recovery, so the action's log line
// shows what it set).
TEST_F(Package, upgradeFromAPackageThatRememberedNothingGetsTheDefaultRecovery) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "lower"), 0u);
    // What such a package left: no values of the package's own.
    for (const wchar_t* name : {L"InstallFolder", L"CreatedFolders", L"Version", L"ProductCode"}) {
        deleteRegistryValue(kProductKey, name);
    }
    ASSERT_EQ(install(QVL_HIGHER_MSI, "upgrade"), 0u);
    EXPECT_TRUE(logged("upgrade", "ConfigureServiceSettings: service quarvel-gateway: start auto, account LocalSystem, "
                                  "recovery restart after 60s, restart after 60s, restart after 300s"));
    expectServiceRunning();
}

// What Programs and Features shows of real A, built with links and a
// contact: those, the folder, and no Change button.
void expectProgramsAndFeaturesEntry(const std::wstring& product) {
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    const auto text = [&](const wchar_t* name) {
        const auto value = registryValue(key, name);
        return value ? value->text : L"(none)";
    };
    EXPECT_EQ(text(L"DisplayName"), L"Quarvel Gateway");
    EXPECT_EQ(text(L"HelpLink"), L"https://support.quarvel.example/gateway");
    EXPECT_EQ(text(L"URLInfoAbout"), L"https://quarvel.example/");
    EXPECT_EQ(text(L"Contact"), L"Quarvel operations");
    EXPECT_EQ(text(L"InstallLocation"), installFolder() + L"\\");
    const auto noModify = registryValue(key, L"NoModify");
    EXPECT_TRUE(noModify && noModify->number == 1) << "Programs and Features offers Change";
}

// The example daemon's package and a real one install the same service and
// files: neither installs over the other, and the one installed stays
// (the launch condition's message is in package_tables_test.sh).
TEST_F(Package, flavoursRefuseEachOther) {
    ASSERT_EQ(install(QVL_LOWER_MSI, "example"), 0u);
    const Running example = expectServiceRunning();
    EXPECT_EQ(install(QVL_REAL_A_MSI, "real-over-example"), kInstallFailure);
    expectRefused("real-over-example", "Quarvel Gateway (example daemon) " + platform::utf16ToUtf8(kLowerVersion) +
                                           " is installed: uninstall it first to install Quarvel Gateway");
    EXPECT_EQ(expectServiceRunning().host, example.host);
    EXPECT_EQ(relatedProducts(kUpgradeCode).size(), 1u);
    EXPECT_TRUE(relatedProducts(kRealUpgradeCode).empty());

    ASSERT_EQ(uninstall(QVL_LOWER_MSI), 0u);
    ASSERT_EQ(install(QVL_REAL_A_MSI, "real"), 0u);
    const Running real = expectServiceRunning();
    expectProgramsAndFeaturesEntry(installedProduct(kRealUpgradeCode));
    EXPECT_EQ(install(QVL_LOWER_MSI, "example-over-real"), kInstallFailure);
    expectRefused("example-over-real", "Quarvel Gateway " + platform::utf16ToUtf8(kLowerVersion) +
                                           " is installed: uninstall it first to install Quarvel Gateway (example "
                                           "daemon)");
    EXPECT_EQ(expectServiceRunning().host, real.host);
    EXPECT_EQ(relatedProducts(kRealUpgradeCode).size(), 1u);
    EXPECT_TRUE(relatedProducts(kUpgradeCode).empty());
}

// Two real packages of one version with different daemons are products of
// their own: the second replaces the first whole, and removing it leaves
// nothing of either.
void expectSecondReplacesFirst(const char* first, const char* second, const char* secondDaemon) {
    ASSERT_EQ(install(first, "first"), 0u);
    const std::wstring firstProduct = installedProduct(kRealUpgradeCode);
    ASSERT_EQ(install(second, "second"), 0u);
    const std::wstring secondProduct = installedProduct(kRealUpgradeCode);
    EXPECT_NE(secondProduct, firstProduct);
    EXPECT_EQ(productVersion(secondProduct), kLowerVersion);
    EXPECT_TRUE(readWholeFile(daemonPath()) == readWholeFile(windowsPath(secondDaemon)))
        << "the installed daemon is not the second package's";
    const auto status = serviceStatus(kService);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, static_cast<DWORD>(SERVICE_RUNNING));
    expectBinaryPathIn();

    ASSERT_EQ(uninstall(second), 0u);
    expectNothingInstalled(installFolder(), kRealUpgradeCode);
}

TEST_F(Package, sameVersionWithAnotherDaemonReplacesA) {
    expectSecondReplacesFirst(QVL_REAL_A_MSI, QVL_REAL_B_MSI, QVL_REAL_B_DAEMON);
}
TEST_F(Package, sameVersionWithAnotherDaemonReplacesB) {
    expectSecondReplacesFirst(QVL_REAL_B_MSI, QVL_REAL_A_MSI, QVL_REAL_A_DAEMON);
}

}  // namespace
}  // namespace qvl_test
