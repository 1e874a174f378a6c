// Awkward daemon output: every line arrives whole or in pieces that add up
// to it, bytes pass unchanged, and the relay goes on to the line after.
#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/win/faults/relay_target.h"

namespace qvl_test {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Lines = std::vector<std::string>;

struct OutputCase {
    const char* name;
    // Each step needs its own line feed at the end, since the test appends "out END" directly.
    std::string fault;  // the steps between the markers BEGIN and END
    std::function<void(const Lines& inside)> check;
};

// A long line comes whole or in consecutive pieces of at most 65,536 bytes.
std::function<void(const Lines&)> reassemblesTo(std::size_t size, std::size_t pieces) {
    // The expected count is the size divided by 65,536, rounded up: 65,537 bytes make 2 pieces,
    // 10,485,760 make 160.
    return [size, pieces](const Lines& inside) {
        std::string joined;
        for (const std::string& piece : inside) {
            EXPECT_LE(piece.size(), 65536u);
            joined += piece;
        }
        EXPECT_EQ(joined.size(), size);
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text.
        EXPECT_TRUE(joined == longLine(size)) << "the pieces differ from the line written";
        EXPECT_EQ(inside.size(), pieces);
    };
}

std::function<void(const Lines&)> linesAre(Lines expected) {
    return [expected = std::move(expected)](const Lines& inside) { EXPECT_EQ(inside, expected); };
}

// One carriage return right before the line feed belongs to the line end, so "\r\r\n" arrives as
// "\r". One elsewhere is content: "cr\r" has no line feed, so the following " tail" joins it as
// "cr\r tail". The NUL cases give explicit lengths because a string built from a bare literal
// stops at its first NUL.
const OutputCase kOutputCases[] = {
    {"Line65535", "long 65535\n", reassemblesTo(65535, 1)},
    {"Line65536", "long 65536\n", reassemblesTo(65536, 1)},
    {"Line65537", "long 65537\n", reassemblesTo(65537, 2)},
    {"Line10MB", "long 10485760\n", reassemblesTo(10485760, 160)},
    {"CarriageReturnWithoutLineFeed", "raw-out a\\rb\\n\nraw-out \\r\\r\\n\nraw-out cr\\r\nout  tail\n",
     linesAre({"a\rb", "\r", "cr\r tail"})},
    {"BytesThatAreNotUtf8", "raw-out \\xff\\xfe\\xc3\\x28\\x80\\xf8\\x88\\x80\\x80\\x80\\x61\\xed\\xa0\\x80\nraw-out \\n\n",
     linesAre({std::string("\xff\xfe\xc3\x28\x80\xf8\x88\x80\x80\x80\x61\xed\xa0\x80")})},
    {"NulBytes", "raw-out a\\0b\\n\nraw-out \\0\\0\\n\nraw-out \\n\n",
     linesAre({std::string("a\0b", 3), std::string("\0\0", 2), std::string()})},
    {"ManyLines", "lines 20000\n", [](const Lines& inside) {
         ASSERT_EQ(inside.size(), 20000u);
         // ASSERT leaves only this lambda, at the first wrong line, so one shift does not report
         // thousands of failures.
         for (unsigned i = 0; i < inside.size(); ++i) ASSERT_EQ(inside[i], numberedLine("out", i)) << i;
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase.
void PrintTo(const OutputCase& fault, std::ostream* os) { *os << fault.name; }

class OutputFaults : public ::testing::TestWithParam<std::tuple<Level, OutputCase>> {};

TEST_P(OutputFaults, RelaysEveryByteAndGoesOn) {
    const auto& [level, fault] = GetParam();
    QVL_START(relay, level, "out BEGIN\n" + fault.fault + "out END\nwait-forever\n");

    // Later checks need the end marker, because between() would otherwise return an unfinished
    // list.
    ASSERT_TRUE(relay->waitUntil(hasInfo("END"), seconds(120))) << "the line after the fault never came";
    // Both checks below use this one snapshot, so they judge the same events.
    const std::vector<Event> events = relay->events();
    fault.check(between(events, "BEGIN", "END"));
    EXPECT_THAT(errors(events), IsEmpty());
    EXPECT_TRUE(relay->running());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFaults,
                         ::testing::Combine(::testing::Values(Level::Supervisor, Level::Host),
                                            ::testing::ValuesIn(kOutputCases)),
                         [](const auto& caseInfo) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The level prefix separates the two runs of each case,
                             // 16 tests from 8 cases.
                             return std::string(levelName(std::get<0>(caseInfo.param))) + "_" +
                                    std::get<1>(caseInfo.param).name;
                         });

}  // namespace
}  // namespace qvl_test
