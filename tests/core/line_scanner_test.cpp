#include "platform/core/line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Serves a fixed text in reads of at most `chunk` bytes.
class StringSource final : public platform::ByteSource {
public:
    StringSource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min({capacity, chunk_, text_.size() - pos_});
        std::copy_n(text_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

// The same, with no data at hand before each read, as a pipe read without
// waiting has: the scanner must hold a partial line, not end it.
class StutteringSource final : public platform::ByteSource {
public:
    StutteringSource(std::string_view text, std::size_t chunk) : inner_(text, chunk) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
        gap_ = !gap_;
        return gap_ ? kNoDataYet : inner_.read(buffer, capacity);
    }

private:
    StringSource inner_;
    bool gap_ = false;
};

std::vector<std::string> scanStuttering(const std::string& text, std::size_t chunk, std::size_t maxLine) {
    StutteringSource source(text, chunk);
    platform::LineScanner scanner(source, maxLine);
    std::vector<std::string> lines;
    // Each read is preceded by one gap, so the reads bound the rounds.
    for (std::size_t rounds = 0; !scanner.ended() && rounds <= 2 * text.size() + 4; ++rounds) {
        while (scanner.next()) lines.emplace_back(scanner.line());
    }
    EXPECT_TRUE(scanner.ended());
    return lines;
}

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

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name << " (max " << c.maxLine << ")"; }

class LineScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LineScannerTest, YieldsExpectedLinesForEveryReadSize) {
    const ScanCase& c = GetParam();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(scan(c.input, chunk, c.maxLine), c.expected) << "read size " << chunk;
    }
}

TEST_P(LineScannerTest, SameLinesWhenTheSourceHasNoDataAtTimes) {
    const ScanCase& c = GetParam();
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(scanStuttering(c.input, chunk, c.maxLine), c.expected) << "read size " << chunk;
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
        ScanCase{"EmptyLineAfterLongLine", "abcd\n\n", 4, {"abcd", ""}},
        ScanCase{"UnterminatedLineOfMaxEndingInCr", "abc\r", 4, {"abc\r"}},
        ScanCase{"LoneCrAtPieceEnd", "abc\rdefg\n", 4, {"abc\r", "defg"}},
        ScanCase{"CrLfAfterFullPiece", "abcd\r\nx", 4, {"abcd", "x"}},
        ScanCase{"MaxOne", "ab\r\n\r\nc", 1, {"a", "b", "", "c"}},
        ScanCase{"MaxZeroCountsAsOne", "ab\n", 0, {"a", "b"}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::size_t totalBytes(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& l : lines) total += l.size();
    return total;
}

// Lines around the default limit: the scanner holds 65,536 bytes including
// the line end, so longer lines come out in pieces that add up to the line.
struct LongLineCase {
    const char* name;
    std::size_t contentLength;
    const char* lineEnd;
    std::vector<std::size_t> pieces;  // expected lengths
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name << " (" << c.contentLength << " bytes + " << (std::string(c.lineEnd) == "\n" ? "LF" : "CRLF") << ")";
}

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

std::string filler(std::size_t length) {
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    std::string s;
    s.reserve(length + alphabet.size());
    while (s.size() < length) s += alphabet;
    s.resize(length);
    return s;
}

TEST_P(LongLineTest, PiecesAddUpToTheLineAndTheNextLineFollows) {
    const LongLineCase& c = GetParam();
    std::string input = filler(c.contentLength);
    input += c.lineEnd;
    input += "next";
    input += c.lineEnd;
    // The huge line is read once, in reads as large as a pipe gives.
    const std::vector<std::size_t> chunks =
        c.contentLength > (1u << 20) ? std::vector<std::size_t>{65536} : std::vector<std::size_t>{1000, 65536, 1 << 20};
    for (std::size_t chunk : chunks) {
        StringSource source(input, chunk);
        platform::LineScanner scanner(source);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            ASSERT_TRUE(scanner.next()) << "piece " << i << ", read size " << chunk;
            const std::string_view piece = scanner.line();
            ASSERT_EQ(piece.size(), c.pieces[i]) << "piece " << i << ", read size " << chunk;
            EXPECT_EQ(input.compare(offset, piece.size(), piece.data(), piece.size()), 0) << "piece " << i;
            offset += piece.size();
        }
        EXPECT_EQ(offset, c.contentLength) << "read size " << chunk;
        ASSERT_TRUE(scanner.next());
        EXPECT_EQ(scanner.line(), "next") << "read size " << chunk;
        EXPECT_FALSE(scanner.next());
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtDefaultLimit, LongLineTest,
    ::testing::Values(LongLineCase{"Lf65535", 65535, "\n", {65535}},
                      LongLineCase{"Lf65536", 65536, "\n", {65536}},
                      LongLineCase{"Lf65537", 65537, "\n", {65536, 1}},
                      LongLineCase{"CrLf65534", 65534, "\r\n", {65534}},
                      LongLineCase{"CrLf65535", 65535, "\r\n", {65535}},
                      LongLineCase{"CrLf65536", 65536, "\r\n", {65536}},
                      LongLineCase{"CrLf65537", 65537, "\r\n", {65536, 1}},
                      LongLineCase{"Lf10MB", 10u << 20, "\n", std::vector<std::size_t>(160, 65536)}),
    [](const ::testing::TestParamInfo<LongLineCase>& info) { return std::string(info.param.name); });

// Streams whose bytes must all come through: every byte that is not a line
// end is in exactly one yielded line, in order.
struct PassThroughCase {
    const char* name;
    std::string input;
    std::size_t maxLine;
};

void PrintTo(const PassThroughCase& c, std::ostream* os) {
    *os << c.name << " (" << c.input.size() << " bytes, max " << c.maxLine << ")";
}

std::string withoutLineEnds(const std::string& input) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\n') {
            if (!out.empty() && out.back() == '\r' && i > 0 && input[i - 1] == '\r') out.pop_back();
            continue;
        }
        out.push_back(input[i]);
    }
    return out;
}

class PassThroughTest : public ::testing::TestWithParam<PassThroughCase> {};

TEST_P(PassThroughTest, NothingIsDropped) {
    const PassThroughCase& c = GetParam();
    const std::string expected = withoutLineEnds(c.input);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        const auto lines = scan(c.input, chunk, c.maxLine);
        std::string joined;
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), c.maxLine);
            joined += l;
        }
        EXPECT_EQ(joined, expected) << "read size " << chunk;
        EXPECT_EQ(totalBytes(lines), expected.size());
    }
}

std::string mixedStream() {
    std::string s;
    for (int i = 0; i < 300; ++i) {
        s += filler(static_cast<std::size_t>(i * 7 % 50));
        s += (i % 3 == 0) ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
        if (i % 11 == 0) s.push_back('\0');
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PassThroughTest,
    ::testing::Values(PassThroughCase{"NulBytes", std::string("\0\0\n\0a\0\r\n\0", 9), 4},
                      PassThroughCase{"CrWithoutLf", "a\rb\rc\r\rd\r", 3},
                      PassThroughCase{"OnlyCrs", std::string(100, '\r'), 4},
                      PassThroughCase{"CrsBeforeLf", "\r\r\r\r\r\n\r\n", 2},
                      PassThroughCase{"Mixed", mixedStream(), 16},
                      PassThroughCase{"MixedAtDefault", mixedStream(), platform::LineScanner::kMaxLine}),
    [](const ::testing::TestParamInfo<PassThroughCase>& info) { return std::string(info.param.name); });

// A source that fails (returns 0) after some bytes: the scanner yields what it
// had and stops, and stays stopped.
TEST(LineScannerEnd, StaysExhaustedAfterTheEnd) {
    StringSource source("a\nb", 2);
    platform::LineScanner scanner(source, 64);
    ASSERT_TRUE(scanner.next());
    EXPECT_EQ(scanner.line(), "a");
    ASSERT_TRUE(scanner.next());
    EXPECT_EQ(scanner.line(), "b");
    EXPECT_FALSE(scanner.next());
    EXPECT_FALSE(scanner.next());
}

}  // namespace
