// How the daemon's output becomes information events with id 5.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

using namespace std::string_literals;

struct LinesCase {
    const char* name;
    std::vector<std::wstring> steps;  // the daemon keeps running after them
    std::vector<std::string> lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class OutputLines : public testing::TestWithParam<LinesCase> {};

TEST_P(OutputLines, ArriveAsWritten) {
    auto steps = GetParam().steps;
    steps.push_back(L"wait-forever");
    Supervision s(daemonFixture(), steps);
    s.start();
    const auto& expected = GetParam().lines;
    ASSERT_TRUE(s.sink().waitForCount([](const LoggedEvent& e) { return !e.error; }, expected.size()))
        << "got " << s.sink().outputLines().size() << " lines";
    EXPECT_EQ(s.sink().outputLines(), expected);
    EXPECT_EQ(s.sink().count(anyError()), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputLines,
    testing::Values(
        // The last line has no line end and the stream ends while the
        // daemon keeps running.
        LinesCase{"CrLfThenUnterminatedLastLine", {L"raw-out a\\r\\nb", L"close-stdout"}, {"a", "b"}},
        LinesCase{"EmptyLine", {L"out first", L"raw-out \\n", L"out last"}, {"first", "", "last"}},
        LinesCase{"OnlyOneCrRemoved", {L"raw-out x\\r\\r\\n"}, {"x\r"}},
        LinesCase{"LoneCrKept", {L"raw-out a\\rb\\n"}, {"a\rb"}},
        LinesCase{"BytesPassUnchanged", {L"raw-out nul\\0inside \\xff\\xfe\\n"}, {"nul\0inside \xff\xfe"s}},
        LinesCase{"StandardError", {L"err on stderr", L"raw-err tail", L"close-stderr"}, {"on stderr", "tail"}},
        LinesCase{"LineWrittenInPieces", {L"raw-out par", L"sleep 100", L"raw-out tial\\n"}, {"partial"}}),
    [](const testing::TestParamInfo<LinesCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
