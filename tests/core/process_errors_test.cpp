/*
 * Pins down the exact texts of errors about starting and ending processes, and what the error
 * objects answer besides their text. Exit statuses are formatted and turned into errors, a missing
 * executable is reported with its path quoted, and a failed creation wraps the error that caused
 * it.
 */
#include "platform/core/process_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct ExitCase {
    std::uint32_t status;
    const char* text;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.text; }

class ExitStatusText : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusText, DecimalBelow65536ElseLowerCaseHex) {
    EXPECT_EQ(platform::exitStatusText(GetParam().status), GetParam().text);
}

// 65535 and 65536 stand on either side of the change to hex. The hex form has no padding, and
// 0xffffffff is taken as unsigned, so it does not come out as -1.
INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatusText,
                         testing::Values(ExitCase{1, "exit status 1"}, ExitCase{3, "exit status 3"},
                                         ExitCase{65535, "exit status 65535"},
                                         ExitCase{65536, "exit status 0x10000"},
                                         ExitCase{0xc0000005u, "exit status 0xc0000005"},
                                         ExitCase{0xffffffffu, "exit status 0xffffffff"}));

TEST(ExitStatusError, ZeroIsNoError) {
    // Status 0 gives an error object that tests false, so success and failure share one return
    // type.
    EXPECT_FALSE(platform::exitStatusError(0));
    const auto e = platform::exitStatusError(3);
    EXPECT_TRUE(e.failed());
    EXPECT_FALSE(e.isCanceled());
    EXPECT_EQ(e.message(), "exit status 3");
}

TEST(ExecutableNotFoundError, QuotesPathEscapingBackslashesAndQuotes) {
    // The path handed in reads C:\dir x\a"b.exe once the C++ escapes are undone; in the message
    // each of its backslashes is doubled and the inner quote gets a backslash.
    EXPECT_EQ(platform::executableNotFoundError("C:\\dir x\\a\"b.exe").message(),
              "exec: \"C:\\\\dir x\\\\a\\\"b.exe\": file does not exist");
}

TEST(ProcessCreationError, NamesPathUnquotedThenCause) {
    const auto cause = platform::Error::withMessage("Access denied.", platform::ErrorCode::win32(5));
    const auto e = platform::processCreationError("C:\\p\\x.exe", cause);
    EXPECT_EQ(e.message(), "fork/exec C:\\p\\x.exe: Access denied.");
    // The wrapping error keeps the code of its cause, so a caller can still branch on win32(5)
    // without reading the text.
    EXPECT_EQ(e.code(), platform::ErrorCode::win32(5));
}

}  // namespace
