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
    std::string script;  // the daemon keeps running after it
    std::vector<std::string> lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class OutputLines : public testing::TestWithParam<LinesCase> {};

TEST_P(OutputLines, ArriveAsWritten) {
    Supervision s(GetParam().script + "wait-forever\n");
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
        LinesCase{"CrLfThenUnterminatedLastLine", "raw-out a\\r\\nb\nclose-stdout\n", {"a", "b"}},
        LinesCase{"EmptyLine", "out first\nraw-out \\n\nout last\n", {"first", "", "last"}},
        LinesCase{"OnlyOneCrRemoved", "raw-out x\\r\\r\\n\n", {"x\r"}},
        LinesCase{"LoneCrKept", "raw-out a\\rb\\n\n", {"a\rb"}},
        LinesCase{"BytesPassUnchanged", "raw-out nul\\0inside \\xff\\xfe\\n\n", {"nul\0inside \xff\xfe"s}},
        LinesCase{"StandardError", "err on stderr\nraw-err tail\nclose-stderr\n", {"on stderr", "tail"}},
        LinesCase{"LineWrittenInPieces", "raw-out par\nsleep 100\nraw-out tial\\n\n", {"partial"}}),
    [](const testing::TestParamInfo<LinesCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
