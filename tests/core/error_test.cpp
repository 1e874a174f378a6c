#include "platform/core/error.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <iterator>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/core/process_errors.h"
#include "platform/core/thread_start.h"

namespace {

using platform::Error;
using platform::ErrorCode;
using platform::ErrorKind;
using platform::Result;

// How a process that failed fast ends: the system's fail fast on Windows
// (STATUS_STACK_BUFFER_OVERRUN, which no handler or debugger sees), a trap
// elsewhere.
#if defined(_WIN32)
const auto failedFast = testing::ExitedWithCode(static_cast<int>(0xC0000409));
#else
const auto failedFast = testing::KilledBySignal(SIGILL);
#endif

struct MisuseCase {
    const char* name;
    std::function<void()> misuse;
};

void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }

Result<std::string> failing() { return Error::withMessage("no value"); }

class ResultMisuse : public testing::TestWithParam<MisuseCase> {};

// Every way to reach a value that is not there ends the process at once,
// in every build: no read of what the Result does not hold.
TEST_P(ResultMisuse, endsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GetParam().misuse(), failedFast, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResultMisuse,
    testing::Values(MisuseCase{"ValueOfAnError",
                               [] {
                                   Result<std::string> r = failing();
                                   std::string& v = r.value();
                                   v += "read";
                               }},
                    MisuseCase{"ConstValueOfAnError",
                               [] {
                                   const Result<std::string> r = failing();
                                   const std::string& v = r.value();
                                   (void)v.size();  // only the access above is under test
                               }},
                    MisuseCase{"MovedValueOfAnError",
                               [] {
                                   const std::string v = failing().value();
                                   (void)v.size();  // only the access above is under test
                               }},
                    // Neither a value nor an error: a Result is always one.
                    MisuseCase{"ResultOfNoError", [] { const Result<int> r{Error{}}; (void)r.ok(); }}),
    [](const testing::TestParamInfo<MisuseCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Result, holdsExactlyOneOfValueAndError) {
    Result<std::string> made(std::string("value"));
    EXPECT_TRUE(made.ok());
    EXPECT_FALSE(made.error());
    EXPECT_EQ(made.value(), "value");
    EXPECT_EQ(std::move(made).value(), "value");

    const Result<std::string> failed = failing();
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error());
    EXPECT_EQ(failed.error().message(), "no value");
}

struct KindCase {
    const char* name;
    Error error;
    ErrorCode code;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ErrorKinds : public testing::TestWithParam<KindCase> {};

// Each factory says whose numbering its code follows; a wrapped error keeps
// its cause's.
TEST_P(ErrorKinds, eachFactoryGivesItsKind) {
    const KindCase& c = GetParam();
    EXPECT_TRUE(c.error.failed());
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.code().kind(), c.code.kind());
}

constexpr int kErrnoAgain = 11;  // EAGAIN

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorKinds,
    testing::Values(KindCase{"ExitStatus", platform::exitStatusError(3), ErrorCode::exitStatus(3)},
                    KindCase{"ThreadLibrary", platform::threadStartError(kErrnoAgain),
                             ErrorCode::errnoValue(kErrnoAgain)},
                    KindCase{"CreationKeepsItsCause",
                             platform::processCreationError("C:\\x.exe", platform::exitStatusError(7)),
                             ErrorCode::exitStatus(7)},
                    KindCase{"NotFoundHasNoCode", platform::executableNotFoundError("C:\\x.exe"), ErrorCode{}},
                    KindCase{"CanceledHasNoCode", Error::canceled(), ErrorCode{}}),
    [](const testing::TestParamInfo<KindCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The same number in two numberings is two codes, and only a Win32 error
// yields a Win32 code.
TEST(ErrorCode, isTheNumberWithItsKind) {
    const ErrorCode codes[] = {ErrorCode{}, ErrorCode::win32(5), ErrorCode::ntStatus(5), ErrorCode::exitStatus(5),
                               ErrorCode::errnoValue(5)};
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        for (std::size_t j = 0; j < std::size(codes); ++j) {
            EXPECT_EQ(codes[i] == codes[j], i == j) << codes[i] << " and " << codes[j];
        }
        EXPECT_EQ(codes[i].win32Value().has_value(), codes[i].kind() == ErrorKind::win32) << codes[i];
    }
    EXPECT_EQ(ErrorCode::win32(5).win32Value(), 5u);
    EXPECT_EQ(testing::PrintToString(ErrorCode::exitStatus(5)), "exit status 5");
}

}  // namespace
