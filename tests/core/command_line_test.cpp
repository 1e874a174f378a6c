#include "platform/core/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/core/utf.h"

namespace {

struct QuoteCase {
    const char* name;
    std::wstring argument;
    std::wstring expected;
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.name << ": [" << platform::utf16ToUtf8(c.argument) << "] -> [" << platform::utf16ToUtf8(c.expected) << "]";
}

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, QuotesAsTheParserExpects) {
    EXPECT_EQ(platform::quoteArgument(GetParam().argument), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgumentTest,
    ::testing::Values(
        QuoteCase{"Plain", L"service", L"service"},
        QuoteCase{"Empty", L"", L"\"\""},
        QuoteCase{"Space", L"a b", L"\"a b\""},
        QuoteCase{"Tab", L"a\tb", L"\"a\tb\""},
        QuoteCase{"OnlySpace", L" ", L"\" \""},
        QuoteCase{"BackslashesAlone", L"C:\\a\\b\\", L"C:\\a\\b\\"},
        QuoteCase{"Quote", L"a\"b", L"a\\\"b"},
        QuoteCase{"QuoteAfterBackslash", L"a\\\"b", L"a\\\\\\\"b"},
        QuoteCase{"QuoteAfterTwoBackslashes", L"a\\\\\"b", L"a\\\\\\\\\\\"b"},
        QuoteCase{"BackslashNotBeforeQuote", L"a\\b\"", L"a\\b\\\""},
        QuoteCase{"TrailingBackslashUnenclosed", L"a\\", L"a\\"},
        QuoteCase{"TrailingBackslashUnenclosedWithQuote", L"\"a\\", L"\\\"a\\"},
        QuoteCase{"TrailingBackslashEnclosed", L"a b\\", L"\"a b\\\\\""},
        QuoteCase{"TrailingBackslashesEnclosed", L"a b\\\\", L"\"a b\\\\\\\\\""},
        QuoteCase{"QuoteAndSpace", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        QuoteCase{"EnclosedBackslashBeforeQuote", L"a \\\"", L"\"a \\\\\\\"\""},
        QuoteCase{"OnlyQuote", L"\"", L"\\\""},
        QuoteCase{"NonAscii", L"\u00e9t\u00e9", L"\u00e9t\u00e9"}),
    [](const ::testing::TestParamInfo<QuoteCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct CommandLineCase {
    const char* name;
    std::vector<std::wstring> arguments;
    std::wstring expected;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name << " -> [" << platform::utf16ToUtf8(c.expected) << "]";
}

class BuildCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(BuildCommandLineTest, JoinsQuotedArgumentsByOneSpace) {
    EXPECT_EQ(platform::buildCommandLine(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCommandLineTest,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, L""},
        CommandLineCase{"DaemonWithService", {L"C:\\q\\qvl-gatewayd.exe", L"service"},
                        L"C:\\q\\qvl-gatewayd.exe service"},
        CommandLineCase{"PathWithSpaceThenService", {L"C:\\Program Files\\Quarvel\\qvl-gatewayd.exe", L"service"},
                        L"\"C:\\Program Files\\Quarvel\\qvl-gatewayd.exe\" service"},
        CommandLineCase{"EmptyInTheMiddle", {L"a", L"", L"b"}, L"a \"\" b"},
        CommandLineCase{"EnclosedTrailingBackslashBeforeNext", {L"C:\\dir with space\\", L"x"},
                        L"\"C:\\dir with space\\\\\" x"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
