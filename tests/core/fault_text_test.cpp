/*
 * Table test of parseFaultText, which reads comma-separated entries of a site and two numbers, and
 * accepts only sites from the list it is given. One malformed entry or unknown site refuses the
 * whole text.
 */
#include "tests/support/fault_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace qvl_test {
namespace {

using Armings = std::vector<FaultArming>;

// The sites the texts below may name.
constexpr std::string_view kSites[] = {"CreatePipe", "ReportEventW", "A", "B"};

struct TextCase {
    const char* text;
    // nullopt stands for refused text; blank text is accepted and gives an empty list.
    std::optional<Armings> expected;
};

// The case's text with its line ends shown, so each case keeps one name.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '\'';
    // The view ends at the text's null, and line ends are written as visible escapes to keep the
    // printed case on one line.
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

class FaultTextParse : public ::testing::TestWithParam<TextCase> {};

TEST_P(FaultTextParse, ReadsEveryEntryOrNone) {
    // Sites must match exactly: "a" and "CreatePipes" are refused although "A" and "CreatePipe"
    // are listed. Blanks around an entry are dropped, but in "A :1:5" the blank before the colon
    // belongs to the site, so that text is refused too.
    EXPECT_EQ(parseFaultText(GetParam().text, kSites), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FaultTextParse,
    ::testing::Values(TextCase{"", Armings{}}, TextCase{" \r\n", Armings{}},
                      TextCase{"CreatePipe:1:5", Armings{{"CreatePipe", 1, 5}}},
                      TextCase{"CreatePipe:0:0x8,ReportEventW:3:1450\n",
                               Armings{{"CreatePipe", 0, 8}, {"ReportEventW", 3, 1450}}},
                      TextCase{" A:2:0XC0000022 , B:1:7 ", Armings{{"A", 2, 0xC0000022u}, {"B", 1, 7}}},
                      TextCase{"CreatePipe", std::nullopt}, TextCase{"CreatePipe:1", std::nullopt},
                      TextCase{":1:5", std::nullopt}, TextCase{"A:x:5", std::nullopt},
                      TextCase{"A:1:5x", std::nullopt}, TextCase{"A:-1:5", std::nullopt},
                      TextCase{"A:1:0x", std::nullopt}, TextCase{"A:1:5,", std::nullopt},
                      TextCase{"A:1:5,,B:1:5", std::nullopt}, TextCase{"A:1:99999999999", std::nullopt},
                      // A site that does not exist, however close to one that does.
                      TextCase{"C:1:5", std::nullopt}, TextCase{"A:1:5,CreatePipes:1:5", std::nullopt},
                      TextCase{"a:1:5", std::nullopt}, TextCase{"A :1:5", std::nullopt}));

}  // namespace
}  // namespace qvl_test
