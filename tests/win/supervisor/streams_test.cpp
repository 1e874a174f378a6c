// Standard output and standard error are relayed independently: lines of
// the two may interleave, but each stream keeps its order and loses none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

std::string numbered(char prefix, int i) {
    std::string text(1, prefix);
    text += std::to_string(i);
    return text;
}

TEST(Streams, EachKeepsItsOrder) {
    constexpr int kLinesEach = 150;
    std::string script;
    std::vector<std::string> expectedOut, expectedErr;
    for (int i = 1; i <= kLinesEach; ++i) {
        script += "out o" + std::to_string(i) + "\nerr e" + std::to_string(i) + "\n";
        expectedOut.push_back(numbered('o', i));
        expectedErr.push_back(numbered('e', i));
    }
    script += "wait-forever\n";
    Supervision s(script);
    s.start();
    ASSERT_TRUE(s.sink().waitForCount([](const LoggedEvent& e) { return !e.error; }, 2 * kLinesEach));
    std::vector<std::string> out, err;
    for (const auto& line : s.sink().outputLines()) (line[0] == 'o' ? out : err).push_back(line);
    EXPECT_EQ(out, expectedOut);
    EXPECT_EQ(err, expectedErr);
}

}  // namespace
}  // namespace qvl_test
