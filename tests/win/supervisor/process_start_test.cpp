// Repeating a process start Wine could not make: only ERROR_INTERNAL_ERROR
// is started again, at most kProcessStartAttempts times in all, and each
// repeat is logged; any other outcome is the result at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tests/win/support/files.h"
#include "tests/win/support/process_start.h"
#include "tests/win/support/scoped_environment.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

// The outcomes are played back one per start. A case may list one more outcome than it expects to
// use: GivenUpAfterTheLastAttempt ends with an ERROR_SUCCESS that a fourth start would take,
// changing both the count and the result.
struct RepeatCase {
    const char* name;
    std::vector<DWORD> outcomes;  // of the starts, in turn
    std::size_t starts;           // made
    DWORD result;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the struct's bytes.
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class RepeatedStart : public ::testing::TestWithParam<RepeatCase> {};

// Counts newlines, so a last line without one is not counted.
std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

TEST_P(RepeatedStart, OnlyWinesFailureIsRepeatedAndEachRepeatLogged) {
    const RepeatCase& c = GetParam();
    TemporaryDirectory directory(kTemporaryPrefix);
    const std::wstring log = directory.file(L"repeats.log");
    // Set before the first start, so the log path is in the environment when a repeat is logged.
    const ScopedEnvironment logVariable(L"QVL_REPEATED_STARTS_LOG", log);

    std::size_t starts = 0;
    const DWORD result = startRepeatingWineFailures(L"Z:\\some\\program.exe", [&] {
        // The bound keeps a start past the end of the list from reading outside the vector; it
        // gets ERROR_SUCCESS and leaves the count as it is.
        return starts < c.outcomes.size() ? c.outcomes[starts++] : ERROR_SUCCESS;
    });
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(result, c.result);
    const std::string logged = readWholeFile(log);
    // The first start is not a repeat: three starts must leave two lines, one start none.
    EXPECT_EQ(lineCount(logged), c.starts - 1) << logged;
    if (c.starts > 1) {
        // This text belongs to the first repeat, so it is expected after two starts as well as
        // after three.
        EXPECT_NE(logged.find("Wine could not start Z:\\some\\program.exe (ERROR_INTERNAL_ERROR); starting it "
                              "again, attempt 2 of 3\n"),
                  std::string::npos)
            << logged;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedStart,
    ::testing::Values(
        RepeatCase{"StartedAtOnce", {ERROR_SUCCESS}, 1, ERROR_SUCCESS},
        RepeatCase{"StartedOnTheLastAttempt", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_SUCCESS}, 3,
                   ERROR_SUCCESS},
        RepeatCase{"GivenUpAfterTheLastAttempt",
                   {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_SUCCESS},
                   3,
                   ERROR_INTERNAL_ERROR},
        RepeatCase{"OtherFailureStands", {ERROR_FILE_NOT_FOUND, ERROR_SUCCESS}, 1, ERROR_FILE_NOT_FOUND},
        RepeatCase{"OtherFailureAfterARepeatStands", {ERROR_INTERNAL_ERROR, ERROR_ACCESS_DENIED, ERROR_SUCCESS}, 2,
                   ERROR_ACCESS_DENIED}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
