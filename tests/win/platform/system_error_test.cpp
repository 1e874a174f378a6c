#include "platform/win/system_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace qvl_test {
namespace {

using platform::Error;
using platform::ErrorCode;

struct SystemErrorCase {
    const char* name;
    Error error;
    ErrorCode code;
    std::string message;  // empty: the system's own text, whatever it is
};

void PrintTo(const SystemErrorCase& c, std::ostream* os) { *os << c.name; }

class SystemErrors : public testing::TestWithParam<SystemErrorCase> {};

// A Win32 error and an NTSTATUS of the same number are told apart by their
// kind, never by their text; a code the system has no text for says so.
TEST_P(SystemErrors, carryTheirKindAndText) {
    const SystemErrorCase& c = GetParam();
    EXPECT_TRUE(c.error.failed());
    EXPECT_EQ(c.error.code(), c.code);
    if (c.message.empty()) {
        EXPECT_FALSE(c.error.message().empty());
        EXPECT_NE(c.error.message().back(), '\n');
    } else {
        EXPECT_EQ(c.error.message(), c.message);
    }
}

constexpr DWORD kNoTextCode = 0x2FFFFFFF;  // in no table: customer bit set

INSTANTIATE_TEST_SUITE_P(
    Table, SystemErrors,
    testing::Values(
        SystemErrorCase{"Win32", platform::win::systemError(ERROR_ACCESS_DENIED), ErrorCode::win32(ERROR_ACCESS_DENIED),
                        ""},
        SystemErrorCase{"Win32WithoutText", platform::win::systemError(kNoTextCode), ErrorCode::win32(kNoTextCode),
                        "winapi error #805306367"},
        SystemErrorCase{"NtStatus", platform::win::ntStatusError(static_cast<std::int32_t>(0xC0000022)),
                        ErrorCode::ntStatus(0xC0000022), ""},
        SystemErrorCase{"NtStatusWithoutText", platform::win::ntStatusError(static_cast<std::int32_t>(kNoTextCode)),
                        ErrorCode::ntStatus(kNoTextCode), "NTSTATUS 0x2fffffff"}),
    [](const testing::TestParamInfo<SystemErrorCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(LastError, isTheFailingCallsWin32Code) {
    const HANDLE missing = ::CreateFileW(L"C:\\qvl-no-such-directory\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    const Error err = platform::win::lastError();
    ASSERT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(err.code(), ErrorCode::win32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(err.message(), platform::win::systemMessage(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace qvl_test
