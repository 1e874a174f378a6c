#include "platform/win/event_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/core/utf.h"
#include "tests/win/support/registry.h"

namespace qvl_test {
namespace {

using platform::win::installEventSource;
using platform::win::kApplicationLogKey;
using ::testing::Optional;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// One registry key of a unique test source, deleted after the test.
class EventSourceRegistry : public ::testing::Test {
protected:
    void TearDown() override { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath().c_str()); }

    [[nodiscard]] std::wstring keyPath() const { return std::wstring(kApplicationLogKey) + L"\\" + source_; }

    const std::wstring source_ = L"QuarvelTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::GetTickCount64());
};

struct InstallCase {
    const char* name;
    std::wstring messageFile;
    DWORD types;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class EventSourceInstall : public EventSourceRegistry, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(EventSourceInstall, FirstCallWritesTheThreeValues) {
    const InstallCase& c = GetParam();
    const auto err = installEventSource(source_, c.messageFile, c.types);
    ASSERT_FALSE(err) << err.message();
    EXPECT_THAT(registryValues(keyPath()),
                Optional(UnorderedElementsAre(Pair(L"CustomSource", dwordValue(1)),
                                              Pair(L"EventMessageFile", expandStringValue(c.messageFile)),
                                              Pair(L"TypesSupported", dwordValue(c.types)))));
}

INSTANTIATE_TEST_SUITE_P(Table, EventSourceInstall,
                         ::testing::Values(InstallCase{"HostValues", L"%SystemRoot%\\System32\\EventCreate.exe", 7},
                                           InstallCase{"PathWithSpaces", L"C:\\Program Files\\Q v\\msg.dll", 4}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(EventSourceRegistry, SecondCallFailsAndChangesNothing) {
    ASSERT_FALSE(installEventSource(source_, L"%SystemRoot%\\System32\\EventCreate.exe", 7));
    // Values an administrator changed, and one of their own, must survive.
    ASSERT_TRUE(setRegistryDword(keyPath(), L"TypesSupported", 3));
    ASSERT_TRUE(setRegistryDword(keyPath(), L"Marker", 42));

    const auto err = installEventSource(source_, L"C:\\other.dll", 1);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), platform::utf16ToUtf8(keyPath()) + " registry key already exists");
    EXPECT_EQ(err.code(), platform::ErrorCode::win32(ERROR_ALREADY_EXISTS));
    EXPECT_THAT(registryValues(keyPath()),
                Optional(UnorderedElementsAre(
                    Pair(L"CustomSource", dwordValue(1)),
                    Pair(L"EventMessageFile", expandStringValue(L"%SystemRoot%\\System32\\EventCreate.exe")),
                    Pair(L"TypesSupported", dwordValue(3)), Pair(L"Marker", dwordValue(42)))));
}

}  // namespace
}  // namespace qvl_test
