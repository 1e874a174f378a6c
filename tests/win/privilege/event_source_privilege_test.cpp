// Registering the event source where the account may read the event log's
// keys but not create or write them: a source that exists is enough.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "platform/core/utf.h"
#include "platform/win/event_source.h"
#include "tests/win/support/faults/fault_control.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/files.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/services_log.h"
#include "tests/win/support/test_service.h"
#include "winservice/host_texts.h"
#include "tests/support/patience.h"

namespace {

using namespace std::chrono_literals;
namespace faults = platform::win::faults;
using platform::win::kApplicationLogKey;
using platform::win::UniqueRegistryKey;

// What a least-privilege account is denied: opening the log's key to add a
// source, and creating a source's key.
constexpr char kDenyWrites[] = "EventLogKeyOpen:0:5,EventSourceKeyCreate:0:5";

std::wstring sourceKey(const std::wstring& source) { return std::wstring(kApplicationLogKey) + L"\\" + source; }

std::optional<DWORD> readDword(const std::wstring& source, const wchar_t* name) {
    UniqueRegistryKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, sourceKey(source).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    if (::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

// A source an installer registered: its values, and one of the installer's
// own that must survive.
void registerAsAnInstallerWould(const std::wstring& source) {
    UniqueRegistryKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, sourceKey(source).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    const DWORD types = 7;
    const DWORD marker = 4242;
    ASSERT_EQ(::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                               sizeof types),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key.get(), L"InstallerMarker", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&marker),
                               sizeof marker),
              ERROR_SUCCESS);
}

struct DeniedCase {
    const char* what;
    bool registered = false;  // the source exists before the call
    std::string faults;       // what the account is denied
    DWORD expectedError = 0;  // 0: "... registry key already exists"
};

void PrintTo(const DeniedCase& c, std::ostream* os) { *os << c.what; }

class EventSourceDenied : public ::testing::TestWithParam<DeniedCase> {
protected:
    void TearDown() override {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, sourceKey(source_).c_str());
    }

    const std::wstring source_ = qvl_test::uniqueName(L"QuarvelPrivilege-");
};

TEST_P(EventSourceDenied, AnExistingSourceNeedsNoWriteAccess) {
    const DeniedCase& c = GetParam();
    if (c.registered) registerAsAnInstallerWould(source_);
    const auto denied = faults::faultsFromText(c.faults);
    ASSERT_TRUE(denied);

    const platform::Error err = [&] {
        const faults::ScopedFault armed(*denied);
        return platform::win::installEventSource(source_, winservice::kEventMessageFile,
                                                 winservice::kEventTypesSupported);
    }();

    ASSERT_TRUE(err);
    if (c.expectedError == 0) {
        EXPECT_EQ(err.message(), platform::utf16ToUtf8(sourceKey(source_)) + " registry key already exists");
        EXPECT_TRUE(platform::win::isAlreadyRegistered(err)) << err.code();
        // Found, not touched.
        EXPECT_EQ(readDword(source_, L"InstallerMarker"), std::optional<DWORD>(4242));
        EXPECT_EQ(readDword(source_, L"CustomSource"), std::nullopt);
    } else {
        EXPECT_EQ(err.message(), platform::win::systemMessage(c.expectedError));
        EXPECT_FALSE(platform::win::isAlreadyRegistered(err)) << "a denial read as a registered source";
        EXPECT_EQ(readDword(source_, L"TypesSupported"), std::nullopt) << "a denied source was created";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, EventSourceDenied,
    ::testing::Values(
        DeniedCase{.what = "RegisteredCreateAndWriteOpenDenied", .registered = true, .faults = kDenyWrites},
        DeniedCase{.what = "RegisteredCreateDenied", .registered = true, .faults = "EventSourceKeyCreate:0:5"},
        // Only a missing source is created, and then a denial is the failure.
        DeniedCase{.what = "MissingWriteOpenDenied",
                   .faults = "EventLogKeyOpen:0:5",
                   .expectedError = ERROR_ACCESS_DENIED},
        DeniedCase{.what = "MissingCreateDenied",
                   .faults = "EventSourceKeyCreate:0:5",
                   .expectedError = ERROR_ACCESS_DENIED}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// The host itself under the service manager, the source "Quarvel" present
// (as every start after the first, or an installer, leaves it) and every
// write to the event log's keys denied: it runs and relays.
TEST(ServiceUnderLeastPrivilege, RunsWithTheSourceRegistered) {
    auto log = qvl_test::ServicesLog::open();
    if (!log) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run under scripts/test.sh";
    // Registers it if no test did yet; the host's values, so harmless to others.
    const platform::Error registered = platform::win::installEventSource(
        winservice::kEventSource, winservice::kEventMessageFile, winservice::kEventTypesSupported);
    ASSERT_TRUE(!registered || platform::win::isAlreadyRegistered(registered))
        << registered.message();

    const std::string line = platform::utf16ToUtf8(qvl_test::uniqueName(L"least privilege line "));
    qvl_test::InstallOptions options;
    options.host = qvl_test::faultsHostPath();
    const qvl_test::HostInstall dir("out " + line + "\nwait-forever\n", options);
    ASSERT_TRUE(dir.ok());
    // Read by the host at its start; removed with the directory.
    ASSERT_TRUE(qvl_test::writeFile(dir.host() + L".faults", kDenyWrites));

    qvl_test::TestService service(qvl_test::uniqueName(L"qvl-privilege-"), dir.host());
    ASSERT_TRUE(service.created()) << "CreateServiceW failed: " << service.createError();
    ASSERT_TRUE(service.start()) << "StartServiceW failed: " << ::GetLastError();

    const auto running = service.waitFor(SERVICE_RUNNING, qvl_test::kPatience);
    ASSERT_EQ(running.state, static_cast<DWORD>(SERVICE_RUNNING))
        << "stopped with win32 " << running.win32ExitCode << ", specific " << running.serviceSpecificExitCode;
    EXPECT_TRUE(log->waitForEvent(EVENTLOG_INFORMATION_TYPE, winservice::event_id::kDaemonOutput, line, qvl_test::kPatience)) << log->readNew();

    ASSERT_TRUE(service.control(SERVICE_CONTROL_STOP)) << "stop refused: " << ::GetLastError();
    const auto stopped = service.waitFor(SERVICE_STOPPED, qvl_test::kPatience);
    EXPECT_EQ(stopped.state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.win32ExitCode, 0u);
    EXPECT_TRUE(dir.daemonsGoneWithin(10s));
}

}  // namespace
