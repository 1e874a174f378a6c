// Replays the fuzzers' seeds and the inputs they saved (crashes, hangs)
// through the same checks the fuzz targets make, on every native test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/line_scanner_check.h"
#include "tests/fuzz/utf_check.h"

namespace {

struct FuzzTarget {
    const char* name;
    // The check returns a text that describes what went wrong, and an empty text means the input
    // passed.
    std::string (*check)(const std::uint8_t*, std::size_t);
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// shown as the raw bytes of two pointers.
void PrintTo(const FuzzTarget& t, std::ostream* os) { *os << t.name; }

class FuzzInputsTest : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzInputsTest, SavedInputsPassTheChecks) {
#ifndef QVL_FUZZ_INPUT_DIR
    GTEST_SKIP() << "the saved inputs are replayed by the native builds";
#else
    namespace fs = std::filesystem;
    const fs::path root(QVL_FUZZ_INPUT_DIR);
    std::size_t replayed = 0;
    for (const char* kind : {"seeds", "regressions"}) {
        const fs::path dir = root / kind / GetParam().name;
        // A target may have seeds and no regressions yet, so a missing folder is skipped here and
        // left to the count after the loops.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this line from being parsed as
            // a function declaration.
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // An empty file is replayed too: the size is then 0 and data() may be null, so a check
            // must not read through the pointer before looking at the size.
            const std::string failure =
                GetParam().check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(failure, "") << entry.path();
            ++replayed;
        }
    }
    // With a wrong root both folders would be skipped and the test would pass having checked
    // nothing.
    EXPECT_GT(replayed, 0u) << "no seeds found under " << root;
#endif
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputsTest,
                         ::testing::Values(FuzzTarget{"line_scanner", &fuzzcheck::checkLineScanner},
                                           FuzzTarget{"utf", &fuzzcheck::checkUtf}),
                         [](const ::testing::TestParamInfo<FuzzTarget>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
