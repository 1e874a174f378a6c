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
    std::vector<std::wstring> steps;
    std::vector<std::string> expectedOut, expectedErr;
    for (int i = 1; i <= kLinesEach; ++i) {
        steps.push_back(L"out o" + std::to_wstring(i));
        steps.push_back(L"err e" + std::to_wstring(i));
        expectedOut.push_back(numbered('o', i));
        expectedErr.push_back(numbered('e', i));
    }
    steps.push_back(L"wait-forever");
    Supervision s(daemonFixture(), steps);
    s.start();
    ASSERT_TRUE(s.sink().waitForCount([](const LoggedEvent& e) { return !e.error; }, 2 * kLinesEach));
    std::vector<std::string> out, err;
    for (const auto& line : s.sink().outputLines()) (line[0] == 'o' ? out : err).push_back(line);
    EXPECT_EQ(out, expectedOut);
    EXPECT_EQ(err, expectedErr);
}

}  // namespace
}  // namespace qvl_test
