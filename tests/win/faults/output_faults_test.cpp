// Awkward daemon output: every line arrives whole or in pieces that add up
// to it, bytes pass unchanged, and the relay goes on to the line after.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/win/faults/relay_target.h"

namespace faults {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Lines = std::vector<std::string>;

struct OutputCase {
    const char* name;
    std::wstring fault;  // the steps between the markers BEGIN and END
    std::function<void(const Lines& inside)> check;
};

// A long line comes whole or in consecutive pieces of at most 65,536 bytes.
std::function<void(const Lines&)> reassemblesTo(std::size_t size, std::size_t pieces) {
    return [size, pieces](const Lines& inside) {
        std::string joined;
        for (const std::string& piece : inside) {
            EXPECT_LE(piece.size(), 65536u);
            joined += piece;
        }
        EXPECT_EQ(joined.size(), size);
        EXPECT_TRUE(joined == longLine(size)) << "the pieces differ from the line written";
        EXPECT_EQ(inside.size(), pieces);
    };
}

std::function<void(const Lines&)> linesAre(Lines expected) {
    return [expected = std::move(expected)](const Lines& inside) { EXPECT_EQ(inside, expected); };
}

const OutputCase kOutputCases[] = {
    {"Line65535", L"long:65535", reassemblesTo(65535, 1)},
    {"Line65536", L"long:65536", reassemblesTo(65536, 1)},
    {"Line65537", L"long:65537", reassemblesTo(65537, 2)},
    {"Line10MB", L"long:10485760", reassemblesTo(10485760, 160)},
    {"CarriageReturnWithoutLineFeed", L"raw:610d620a raw:0d0d0a raw:63720d print:_tail",
     linesAre({"a\rb", "\r", "cr\r tail"})},
    {"BytesThatAreNotUtf8", L"raw:fffec32880f88880808061eda080 raw:0a",
     linesAre({std::string("\xff\xfe\xc3\x28\x80\xf8\x88\x80\x80\x80\x61\xed\xa0\x80")})},
    {"NulBytes", L"raw:6100620a raw:00000a raw:0a",
     linesAre({std::string("a\0b", 3), std::string("\0\0", 2), std::string()})},
    {"ManyLines", L"lines:20000", [](const Lines& inside) {
         ASSERT_EQ(inside.size(), 20000u);
         for (unsigned i = 0; i < inside.size(); ++i) ASSERT_EQ(inside[i], numberedLine("out", i)) << i;
     }},
};

void PrintTo(const OutputCase& fault, std::ostream* os) { *os << fault.name; }

class OutputFaults : public ::testing::TestWithParam<std::tuple<Level, OutputCase>> {};

TEST_P(OutputFaults, RelaysEveryByteAndGoesOn) {
    const auto& [level, fault] = GetParam();
    QVL_START(relay, level, L"print:BEGIN " + fault.fault + L" print:END stay");

    ASSERT_TRUE(relay->waitUntil(hasInfo("END"), seconds(120))) << "the line after the fault never came";
    const std::vector<Event> events = relay->events();
    fault.check(between(events, "BEGIN", "END"));
    EXPECT_THAT(errors(events), IsEmpty());
    EXPECT_TRUE(relay->running());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFaults,
                         ::testing::Combine(::testing::Values(Level::Supervisor, Level::Host),
                                            ::testing::ValuesIn(kOutputCases)),
                         [](const auto& info) {
                             return std::string(levelName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace faults
