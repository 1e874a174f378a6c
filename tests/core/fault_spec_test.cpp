/*
 * Table test of parseFaultSpecs, which reads comma-separated entries of a name and two numbers
 * joined by colons. The result is the full list in text order or, if one entry is malformed, no
 * list at all.
 */
#include "platform/core/fault_spec.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace platform {
namespace {

using Specs = std::vector<FaultSpec>;

struct SpecCase {
    const char* text;
    // An empty list and nullopt differ: blank text is valid and holds no entries, while nullopt
    // means the text was refused.
    std::optional<Specs> expected;
};

// The case's text with its line ends shown, so each case keeps one name.
void PrintTo(const SpecCase& c, std::ostream* os) {
    *os << '\'';
    for (const char ch : std::string_view(c.text)) {
        if (ch == '\r') {
            *os << "\\r";
        } else if (ch == '\n') {
            *os << "\\n";
        } else {
            *os << ch;
        }
    }
    *os << '\'';
}

class FaultSpecParse : public ::testing::TestWithParam<SpecCase> {};

TEST_P(FaultSpecParse, ReadsEveryEntryOrNone) {
    // One bad entry discards the good ones too: "A:1:5,,B:1:5" gives nullopt. Blanks around an
    // entry are dropped, and the last number may be decimal or hexadecimal, so 0x8 reads as 8.
    EXPECT_EQ(parseFaultSpecs(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FaultSpecParse,
    ::testing::Values(SpecCase{"", Specs{}}, SpecCase{" \r\n", Specs{}},
                      SpecCase{"CreatePipe:1:5", Specs{{"CreatePipe", 1, 5}}},
                      SpecCase{"CreatePipe:0:0x8,ReportEventW:3:1450\n",
                               Specs{{"CreatePipe", 0, 8}, {"ReportEventW", 3, 1450}}},
                      SpecCase{" A:2:0XC0000022 , B:1:7 ", Specs{{"A", 2, 0xC0000022u}, {"B", 1, 7}}},
                      SpecCase{"CreatePipe", std::nullopt}, SpecCase{"CreatePipe:1", std::nullopt},
                      SpecCase{":1:5", std::nullopt}, SpecCase{"A:x:5", std::nullopt},
                      SpecCase{"A:1:5x", std::nullopt}, SpecCase{"A:-1:5", std::nullopt},
                      SpecCase{"A:1:0x", std::nullopt}, SpecCase{"A:1:5,", std::nullopt},
                      SpecCase{"A:1:5,,B:1:5", std::nullopt}, SpecCase{"A:1:99999999999", std::nullopt}));

}  // namespace
}  // namespace platform
