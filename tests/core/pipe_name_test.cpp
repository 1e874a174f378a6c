/*
 * Checks two functions that together give an output pipe its name. outputPipeName must turn a
 * process id and 16 random bytes into one exact string, and changing a single random bit must
 * change that string. retryWithNewPipeName decides from an error code and the number of the
 * attempt whether another name is worth trying. The two are tested apart, and no pipe is created
 * here.
 */
#include "platform/core/pipe_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/core/utf.h"

namespace {

using platform::PipeNameRandom;

struct NameCase {
    const char* name;
    std::uint32_t processId;
    PipeNameRandom random;
    std::wstring expected;
};

// The expected name is wide text and the stream is narrow, so it is converted to UTF-8 before it
// is printed.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name << ": " << platform::utf16ToUtf8(c.expected); }

class OutputPipeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputPipeName, IsTheProcessIdAndEveryRandomByteInHex) {
    EXPECT_EQ(platform::outputPipeName(GetParam().processId, GetParam().random), GetParam().expected);
}

// The id 4294967295 is the largest 32-bit value and must be printed as unsigned decimal, not as
// -1. The random part is 32 digits whatever the bytes are, so the zero bytes of the first case
// still fill their places.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPipeName,
    ::testing::Values(
        NameCase{"AllZero", 1, {}, L"\\\\.\\pipe\\quarvel-output-1-00000000000000000000000000000000"},
        NameCase{"AllOnes",
                 4294967295U,
                 {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                 L"\\\\.\\pipe\\quarvel-output-4294967295-ffffffffffffffffffffffffffffffff"},
        // Order and nibbles: the first byte comes first, its high nibble
        // first; small bytes keep their leading zero.
        NameCase{"EachByteInPlace",
                 1234,
                 {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x0a, 0xb0, 0x00, 0x10, 0x02, 0x30, 0xfe, 0x09},
                 L"\\\\.\\pipe\\quarvel-output-1234-0123456789abcdef0ab000100230fe09"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(OutputPipeName, DiffersWhereverOneRandomBitDiffers) {
    const PipeNameRandom base{};
    const std::wstring baseName = platform::outputPipeName(7, base);
    for (std::size_t byte = 0; byte < base.size(); ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            PipeNameRandom flipped = base;
            // Plain assignment flips exactly one bit only because base is all zeros; a base with
            // other bits set would need an exclusive or. For bit 3 the byte becomes 0x08, so one
            // hex digit of the name changes from 0 to 8.
            flipped[byte] = static_cast<std::uint8_t>(1U << bit);
            EXPECT_NE(platform::outputPipeName(7, flipped), baseName) << "byte " << byte << " bit " << bit;
        }
    }
}

struct RetryCase {
    const char* name;
    platform::ErrorCode code;
    // Counts from 1 and names the attempt that has just failed, so a value equal to
    // kPipeNameAttempts means that none is left.
    unsigned attempt;
    bool retried;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class PipeNameRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(PipeNameRetry, OnlyATakenNameIsTriedAgainAndOnlyAFewTimes) {
    EXPECT_EQ(platform::retryWithNewPipeName(GetParam().code, GetParam().attempt), GetParam().retried);
}

using platform::ErrorCode;
// This code and kPipeBusy are the two that count as a taken name; the three after them are
// failures that a new name would not cure.
constexpr ErrorCode kAccessDenied = ErrorCode::win32(5);
constexpr ErrorCode kPipeBusy = ErrorCode::win32(231);
constexpr ErrorCode kNoResources = ErrorCode::win32(1450);
constexpr ErrorCode kNotEnoughMemory = ErrorCode::win32(8);
constexpr ErrorCode kInvalidName = ErrorCode::win32(123);

// Both conditions must hold for a retry: the code means a taken name, and the attempt is below
// kPipeNameAttempts. The rows just before and at the last attempt pin down that border, so
// BusyBeforeLast needs kPipeNameAttempts to be at least 2. The last rows show that an ErrorCode is
// compared with its kind and not by number alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipeNameRetry,
    ::testing::Values(RetryCase{"DeniedFirst", kAccessDenied, 1, true},
                      RetryCase{"BusyFirst", kPipeBusy, 1, true},
                      RetryCase{"BusyBeforeLast", kPipeBusy, platform::kPipeNameAttempts - 1, true},
                      RetryCase{"DeniedAtLast", kAccessDenied, platform::kPipeNameAttempts, false},
                      RetryCase{"BusyAtLast", kPipeBusy, platform::kPipeNameAttempts, false},
                      RetryCase{"NoResources", kNoResources, 1, false},
                      RetryCase{"NoMemory", kNotEnoughMemory, 1, false},
                      RetryCase{"InvalidName", kInvalidName, 1, false},
                      RetryCase{"NoErrorCode", ErrorCode{}, 1, false},
                      // The same numbers in another numbering say nothing of a name.
                      RetryCase{"ExitStatusOfDenied", ErrorCode::exitStatus(5), 1, false},
                      RetryCase{"ErrnoOfBusy", ErrorCode::errnoValue(231), 1, false},
                      RetryCase{"NtStatusOfDenied", ErrorCode::ntStatus(5), 1, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
