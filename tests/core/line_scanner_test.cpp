#include "platform/core/line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Serves a fixed text in reads of at most `chunk` bytes.
class StringSource final : public platform::ByteSource {
public:
    StringSource(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min({capacity, chunk_, text_.size() - pos_});
        std::copy_n(text_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

std::vector<std::string> scan(const std::string& text, std::size_t chunk, std::size_t maxLine) {
    StringSource source(text, chunk);
    platform::LineScanner scanner(source, maxLine);
    std::vector<std::string> lines;
    while (scanner.next()) lines.emplace_back(scanner.line());
    return lines;
}

struct ScanCase {
    const char* name;
    std::string input;
    std::size_t maxLine;
    std::vector<std::string> expected;
};

class LineScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LineScannerTest, YieldsExpectedLinesForEveryReadSize) {
    const ScanCase& c = GetParam();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(scan(c.input, chunk, c.maxLine), c.expected) << "read size " << chunk;
    }
}

const std::string kNul("a\0b\n", 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, LineScannerTest,
    ::testing::Values(
        ScanCase{"CrLfThenUnterminated", "a\r\nb", 64, {"a", "b"}},
        ScanCase{"EmptyLine", "\n", 64, {""}},
        ScanCase{"EmptyStream", "", 64, {}},
        ScanCase{"OnlyOneCrRemoved", "x\r\r\n", 64, {"x\r"}},
        ScanCase{"LoneCrKept", "a\rb\n", 64, {"a\rb"}},
        ScanCase{"NulPassesThrough", kNul, 64, {std::string("a\0b", 3)}},
        ScanCase{"FitsExactlyWithLineEnd", "abc\n", 4, {"abc"}},
        ScanCase{"LongLineInPieces", "abcdefghij\nk\n", 4, {"abcd", "efgh", "ij", "k"}},
        ScanCase{"PieceEndsRightBeforeLineEnd", "abcd\nx\n", 4, {"abcd", "x"}},
        ScanCase{"CrLfSplitAtPieceBoundary", "abc\r\nx\n", 4, {"abc", "x"}},
        ScanCase{"LongUnterminatedLastLine", "abcdefg", 4, {"abcd", "efg"}},
        ScanCase{"EmptyLineAfterLongLine", "abcd\n\n", 4, {"abcd", ""}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
