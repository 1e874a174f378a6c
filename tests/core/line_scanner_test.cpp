/*
 * Runs texts through platform::LineScanner and compares the lines it yields with tables of
 * expected results. A TextSource serves each text in reads whose size comes from a callback, so
 * the same text can be scanned with its line ends and characters split at different places. The
 * helpers drive the scanner by calling next() and copying line() before the next call. Tables with
 * tiny limits pin down exact cuts, others work at the default limit, and the last group converts
 * the pieces of long lines to event log text and compares that with the conversion of the whole
 * line.
 */
#include "platform/core/line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/event_message.h"
#include "tests/fuzz/line_scanner_check.h"

namespace {

using fuzzcheck::TextSource;

// Reads of `chunk` bytes each.
std::function<std::size_t()> readsOf(std::size_t chunk) {
    // The size is the same on each call and must not be 0, because a 0 stands for a read that
    // finds no data.
    return [chunk] { return chunk; };
}

// The same, with no data at hand before each read, as a pipe read without
// waiting has: the scanner must hold a partial line, not end it.
std::function<std::size_t()> stutteringChunks(std::size_t chunk) {
    return [chunk, gap = false]() mutable -> std::size_t {
        // The flag lives in the closure and flips before it is used, so the first call gives 0 and
        // the next gives chunk: with chunk 3 the reads are 0, 3, 0, 3. That is why the lambda is
        // mutable.
        gap = !gap;
        return gap ? 0 : chunk;
    };
}

std::vector<std::string> scanStuttering(const std::string& text, std::size_t chunk, std::size_t maxLine) {
    TextSource source(text, stutteringChunks(chunk));
    // With such a source a false from next() can mean that nothing is at hand yet, so the loop
    // below goes by ended() and asks again after each false.
    platform::LineScanner scanner(source, maxLine);
    std::vector<std::string> lines;
    // Each read is preceded by one gap, so the reads bound the rounds.
    for (std::size_t rounds = 0; !scanner.ended() && rounds <= 2 * text.size() + 4; ++rounds) {
        while (scanner.next()) lines.emplace_back(scanner.line());
    }
    // If the scanner never reached its end, the bound on rounds stops the loop and this line
    // reports it instead of a hang. For the 4 bytes of "a\r\nb" the bound is 2 * 4 + 4, so at most
    // 13 rounds.
    EXPECT_TRUE(scanner.ended());
    return lines;
}

std::vector<std::string> scan(const std::string& text, std::size_t chunk, std::size_t maxLine) {
    TextSource source(text, readsOf(chunk));
    // This source has no gaps, so the first false from next() is taken as the end of the text and
    // ended() is not asked.
    platform::LineScanner scanner(source, maxLine);
    std::vector<std::string> lines;
    while (scanner.next()) lines.emplace_back(scanner.line());
    return lines;
}

struct ScanCase {
    const char* name;
    std::string input;
    // Limit on the bytes of one piece, handed to the scanner as it is; 0 is a valid input and
    // behaves as 1.
    std::size_t maxLine;
    std::vector<std::string> expected;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name << " (max " << c.maxLine << ")"; }

class LineScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LineScannerTest, YieldsExpectedLinesForEveryReadSize) {
    const ScanCase& c = GetParam();
    // Size 1 puts each CR and its LF into separate reads, 2, 3 and 7 move the read borders across
    // the pieces, and 4096 is larger than any input in the tables. The expected lines are the same
    // for them all, since read borders must not show in the result.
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

// The length is given because a string built from the bare literal would end at the NUL after "a".
const std::string kNul("a\0b\n", 4);

// The cases at limit 4 show how a cut and a line end meet. "abcd\n" fills the piece before the LF
// is seen, and that LF then closes the piece instead of yielding an empty line; the second LF in
// "abcd\n\n" does yield one. In "abc\r\n" the CR is the fourth byte, and only the byte after it
// tells whether it belongs to the line end: with LF the piece is "abc", with "d" it is "abc\r". At
// limit 1, "ab\r\n\r\nc" gives "a", "b", an empty line and "c".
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
    [](const ::testing::TestParamInfo<ScanCase>& caseInfo) { return std::string(caseInfo.param.name); });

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
    // Counts the bytes before the line end, so the expected piece lengths must add up to it.
    std::size_t contentLength;
    const char* lineEnd;
    std::vector<std::size_t> pieces;  // expected lengths
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name << " (" << c.contentLength << " bytes + " << (std::string(c.lineEnd) == "\n" ? "LF" : "CRLF") << ")";
}

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

// The text repeats after 26 bytes, and 65,536 is not a multiple of 26: it leaves 16, so the second
// full piece starts with "q" and the third with "g". A piece that was dropped or yielded twice
// therefore differs from the text at its offset, which a filler of one repeated letter would hide.
std::string filler(std::size_t length) {
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    std::string s;
    // The loop appends whole alphabets and can overshoot by up to 25 bytes before resize() cuts
    // the rest, so the reserve leaves room for one more alphabet.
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
        TextSource source(input, readsOf(chunk));
        platform::LineScanner scanner(source);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            // An assertion and not an expectation, because line() has nothing to compare once
            // next() has answered false.
            ASSERT_TRUE(scanner.next()) << "piece " << i << ", read size " << chunk;
            // The view is read only before the next call of next(), so the test does not depend on
            // it outliving that call.
            const std::string_view piece = scanner.line();
            ASSERT_EQ(piece.size(), c.pieces[i]) << "piece " << i << ", read size " << chunk;
            // The offset is a position in the input itself. That works because the pieces checked
            // here all lie before the first line end, where no byte is left out.
            EXPECT_EQ(input.compare(offset, piece.size(), piece.data(), piece.size()), 0) << "piece " << i;
            offset += piece.size();
        }
        EXPECT_EQ(offset, c.contentLength) << "read size " << chunk;
        // The line end after the long line must be used up by now. Were it left over after a full
        // last piece, an empty line would come here in place of "next".
        ASSERT_TRUE(scanner.next());
        EXPECT_EQ(scanner.line(), "next") << "read size " << chunk;
        EXPECT_FALSE(scanner.next());
    }
}

// In Lf65536 and CrLf65536 the content alone fills the limit, yet the line end that follows adds
// no piece. In CrLf65535 the CR is byte 65,536 and the LF comes after the limit. One more byte of
// content gives a second piece of length 1. The 10 MB line is 10,485,760 bytes, exactly 160 pieces
// of 65,536.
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
    [](const ::testing::TestParamInfo<LongLineCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Streams whose bytes must all come through: every byte that is not a line
// end is in exactly one yielded line, in order.
struct PassThroughCase {
    const char* name;
    std::string input;
    // Must be at least 1 in this table: the test compares piece sizes with it directly, while the
    // scanner treats 0 as 1.
    std::size_t maxLine;
};

void PrintTo(const PassThroughCase& c, std::ostream* os) {
    *os << c.name << " (" << c.input.size() << " bytes, max " << c.maxLine << ")";
}

// A second, simpler statement of the line end rule to hold the scanner against: drop each LF and
// at most one CR right before it. "\r\r\r\r\r\n\r\n" collects five CRs, loses one at the first LF,
// gains one and loses it again at the second, which leaves four.
std::string withoutLineEnds(const std::string& input) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\n') {
            // Looking at out.back() alone would not do. In "\r\r\n\n" a CR is still at the end of
            // out when the second LF comes, but it belongs to the first line; input[i - 1] is an
            // LF there, so that CR stays.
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
        // Joining hides where the lines were cut, so this finds lost, added or reordered bytes but
        // not a cut in the wrong place; the tables of exact lines cover that.
        EXPECT_EQ(joined, expected) << "read size " << chunk;
        EXPECT_EQ(totalBytes(lines), expected.size());
    }
}

std::string mixedStream() {
    std::string s;
    for (int i = 0; i < 300; ++i) {
        // 7 and 50 have no common factor, so the lengths run through 0 to 49 in each 50 rounds,
        // and at limit 16 many of these lines are cut.
        s += filler(static_cast<std::size_t>(i * 7 % 50));
        // A lone CR ends no line, so that text runs on into the next round. Round 149 ends in a
        // lone CR and round 150 has no letters before its CR LF, which gives "\r\r\n" inside a
        // longer line.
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
    [](const ::testing::TestParamInfo<PassThroughCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A source that fails (returns 0) after some bytes: the scanner yields what it
// had and stops, and stays stopped.
TEST(LineScannerEnd, StaysExhaustedAfterTheEnd) {
    // With reads of 2 bytes the LF is the last byte of the first read, and "b" arrives alone in
    // the second with no line end after it.
    TextSource source("a\nb", readsOf(2));
    platform::LineScanner scanner(source, 64);
    ASSERT_TRUE(scanner.next());
    EXPECT_EQ(scanner.line(), "a");
    ASSERT_TRUE(scanner.next());
    EXPECT_EQ(scanner.line(), "b");
    EXPECT_FALSE(scanner.next());
    EXPECT_FALSE(scanner.next());
}

}  // namespace

namespace {

// Cuts near a UTF-8 sequence: a well-formed one is never split (the piece
// ends before it), other bytes are cut where they fall.
const std::string kNi = "\xe6\x97\xa5";          // U+65E5, 3 bytes
const std::string kEAcute = "\xc3\xa9";          // U+00E9, 2 bytes
const std::string kGrin = "\xf0\x9f\x98\x80";    // U+1F600, 4 bytes

// A second instantiation of LineScannerTest, so these cases also run with gaps between the reads.
// With limit 4, "abc" followed by C3 A9 would be cut after C3; the cut moves back to 3 and the
// pieces are "abc" and the whole character. "abc" followed by E6 97 and "x" has no complete
// sequence at the cut, so it stays at 4. To tell the two apart the scanner must know the bytes
// past the limit. With limit 2 and a 3-byte character, moving back would leave an empty piece, so
// the character is split.
INSTANTIATE_TEST_SUITE_P(
    Utf8AtTheCut, LineScannerTest,
    ::testing::Values(
        ScanCase{"TwoByteStraddles", "abc" + kEAcute + "\n", 4, {"abc", kEAcute}},
        ScanCase{"ThreeByteStartsOneBefore", "abc" + kNi + "d\n", 4, {"abc", kNi + "d"}},
        ScanCase{"ThreeByteStartsTwoBefore", "ab" + kNi + "\n", 4, {"ab", kNi}},
        ScanCase{"FourByteStartsThreeBefore", "a" + kGrin + "\n", 4, {"a", kGrin}},
        ScanCase{"FourByteStartsOneBefore", "abc" + kGrin + "\n", 4, {"abc", kGrin}},
        ScanCase{"SequenceEndingAtTheCutStays", "ab" + kEAcute + "cd\n", 4, {"ab" + kEAcute, "cd"}},
        ScanCase{"LineOfSequencesAtTheLimit", kNi + kNi + "\n", 6, {kNi + kNi}},
        ScanCase{"LineOfSequencesAtTheLimitCrLf", kNi + kNi + "\r\n", 6, {kNi + kNi}},
        ScanCase{"UnterminatedLineAtTheLimit", "a" + kNi, 4, {"a" + kNi}},
        ScanCase{"EveryPieceShortened", kNi + kNi + kNi + "\n", 4, {kNi, kNi, kNi}},
        ScanCase{"UnterminatedLastLineCut", "abc" + kNi, 4, {"abc", kNi}},
        ScanCase{"CrLfAfterStraddlingSequence", "abc" + kNi + "\r\n", 4, {"abc", kNi}},
        ScanCase{"NextLineFollows", "abc" + kEAcute + "\nx\n", 4, {"abc", kEAcute, "x"}},
        // Not well-formed: cut at the limit, the bytes unchanged.
        ScanCase{"TruncatedByOtherText", "abc\xe6\x97x\n", 4, {"abc\xe6", "\x97x"}},
        ScanCase{"TruncatedByTheLineEnd", "abc\xe6\x97\n", 4, {"abc\xe6", "\x97"}},
        ScanCase{"TruncatedByTheStreamEnd", "abc\xe6\x97", 4, {"abc\xe6", "\x97"}},
        ScanCase{"StrayContinuationBytes", "abc\x80\x80\x80x\n", 4, {"abc\x80", "\x80\x80x"}},
        ScanCase{"Overlong", "abc\xc0\x80\n", 4, {"abc\xc0", "\x80"}},
        ScanCase{"EncodedSurrogate", "ab\xed\xa0\x80\n", 4, {"ab\xed\xa0", "\x80"}},
        ScanCase{"AboveTheLastCodePoint", "ab\xf4\x90\x80\x80\n", 4, {"ab\xf4\x90", "\x80\x80"}},
        ScanCase{"LeadByteAfterALeadByte", "ab\xe6" + kEAcute + "\n", 4, {"ab\xe6", kEAcute}},
        // A sequence longer than a whole piece cannot be kept together.
        ScanCase{"SequenceLongerThanAPiece", kNi + "\n", 2, {"\xe6\x97", "\xa5"}}),
    [](const ::testing::TestParamInfo<ScanCase>& caseInfo) { return std::string(caseInfo.param.name); });

// `prefix`, then `unit` until at least `bytes` bytes follow it.
std::string repeated(const std::string& unit, std::size_t bytes, const std::string& prefix = {}) {
    // Whole units are appended, so the text can be a little longer than asked but does not end
    // inside a character. The unit must not be empty, or the loop would not end.
    std::string s = prefix;
    while (s.size() < prefix.size() + bytes) s += unit;
    return s;
}

struct TextCase {
    const char* name;
    std::string line;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name << " (" << c.line.size() << " bytes)"; }

class MultiByteLongLine : public ::testing::TestWithParam<TextCase> {};

// What the event log makes of a long line: each piece is converted on its
// own, and together they must read as the line does.
TEST_P(MultiByteLongLine, PiecesConvertToTheLineWithNoReplacement) {
    const std::string& line = GetParam().line;
    const std::wstring whole = platform::insertionText(line);
    // The reference must be free of U+FFFD itself; otherwise a conversion that damages the line
    // and the pieces in the same way would still compare equal.
    ASSERT_EQ(whole.find(static_cast<wchar_t>(0xFFFD)), std::wstring::npos);
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{65536}}) {
        const auto pieces = scan(line + "\nnext\n", chunk, platform::LineScanner::kMaxLine);
        // Two pieces of the line and "next" are the least that proves a cut took place.
        ASSERT_GE(pieces.size(), 3u) << "read size " << chunk;
        EXPECT_EQ(pieces.back(), "next");
        std::string joined;
        std::wstring converted;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            EXPECT_LE(pieces[i].size(), platform::LineScanner::kMaxLine);
            // A piece with more of the line behind it may fall short of the limit by at most 3
            // bytes, because a UTF-8 sequence has at most 4 and at least one of them lies past the
            // cut. The last piece of the line holds the rest and can have any length, so it is
            // left out here.
            if (i + 2 < pieces.size()) {
                EXPECT_GE(pieces[i].size(), platform::LineScanner::kMaxLine - 3) << "piece " << i;
            }
            joined += pieces[i];
            // One scanner piece may become several event messages, so a character could be broken
            // at this second division too; joining the messages covers both.
            for (const auto& text : platform::eventMessagePieces(pieces[i])) converted += text;
        }
        // Comparing inside EXPECT_TRUE keeps a failure readable, since EXPECT_EQ would print both
        // texts of many thousand bytes.
        EXPECT_TRUE(joined == line) << "the pieces differ from the line, read size " << chunk;
        EXPECT_EQ(converted.find(static_cast<wchar_t>(0xFFFD)), std::wstring::npos) << "read size " << chunk;
        EXPECT_TRUE(converted == whole) << "the pieces convert otherwise than the line, read size " << chunk;
    }
}

// 65,536 leaves 1 when divided by 3, so the first cut in ThreeByte90000 falls one byte into a
// character and the piece ends at 65,535. In TwoByteOddOffset the leading "a" puts the characters
// at odd offsets, which gives 65,535 for the first piece as well; the second then starts on a
// character and is full.
INSTANTIATE_TEST_SUITE_P(
    AtDefaultLimit, MultiByteLongLine,
    ::testing::Values(TextCase{"ThreeByte90000", repeated(kNi, 90000)},
                      TextCase{"TwoByteOddOffset", repeated(kEAcute, 140000, "a")},
                      TextCase{"FourByteEachOffset", repeated(kGrin + "c", 200000, "ab")},
                      TextCase{"MixedWidths", repeated("a" + kEAcute + kNi + kGrin, 300000)}),
    [](const ::testing::TestParamInfo<TextCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
