/*
 * Checks how a UTF-8 message becomes UTF-16 pieces of limited length for an event. The table runs
 * the whole path through eventMessagePieces: conversion, replacement of nulls and invalid bytes,
 * then cutting. The two tests after it call splitInsertionText directly, once with a lone
 * surrogate that valid UTF-8 cannot carry and once with a long text whose pieces are joined again.
 */
#include "platform/core/event_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using platform::eventMessagePieces;
using platform::kMaxInsertionStringLength;
using platform::splitInsertionText;
using ::testing::ElementsAreArray;

// UTF-16 code units, written out so the expectations read the same on
// every platform whatever the width of wchar_t.
std::wstring units(std::initializer_list<unsigned> codeUnits) {
    // Each unit takes one element even where wchar_t has 32 bits, so a surrogate pair stays two
    // elements and counts as two towards the limit.
    std::wstring text;
    for (unsigned u : codeUnits) text.push_back(static_cast<wchar_t>(u));
    return text;
}

// The replacement character, expected for a null inside the message as well as for an invalid
// byte.
constexpr unsigned kFFFD = 0xFFFD;

struct MessageCase {
    const char* name;
    std::string message;
    // Counted in UTF-16 units, not in bytes of the message.
    std::size_t maxLength;
    std::vector<std::wstring> expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class EventMessagePieces : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EventMessagePieces, SplitsAsExpected) {
    const MessageCase& c = GetParam();
    // Compares number, order and content of the pieces; an empty message must still give one empty
    // piece.
    EXPECT_THAT(eventMessagePieces(c.message, c.maxLength), ElementsAreArray(c.expected));
}

const std::size_t kMax = kMaxInsertionStringLength;

INSTANTIATE_TEST_SUITE_P(
    Table, EventMessagePieces,
    ::testing::Values(
        MessageCase{"EmptyMessageIsOneEmptyPiece", "", kMax, {L""}},
        MessageCase{"ShortMessageIsOnePiece", "Service Exited: exit status 3", kMax,
                    {L"Service Exited: exit status 3"}},
        MessageCase{"NulInsideKeepsTextAfterIt", std::string("ab\0cd", 5), kMax, {units({'a', 'b', kFFFD, 'c', 'd'})}},
        MessageCase{"LeadingAndTrailingNul", std::string("\0x\0", 3), kMax, {units({kFFFD, 'x', kFFFD})}},
        MessageCase{"InvalidByteBecomesReplacement", "a\xff" "b", kMax, {units({'a', kFFFD, 'b'})}},
        MessageCase{"MultiByteTextConverted", "gr\xc3\xbc\xc3\x9f", kMax, {units({'g', 'r', 0xFC, 0xDF})}},
        MessageCase{"ExactlyMaxIsOnePiece", std::string(kMax, 'x'), kMax, {std::wstring(kMax, L'x')}},
        MessageCase{"OneOverMaxIsTwoPieces", std::string(kMax + 1, 'x'), kMax,
                    {std::wstring(kMax, L'x'), L"x"}},
        MessageCase{"ManyPiecesKeepOrder", std::string(kMax, 'a') + std::string(kMax, 'b') + "cc", kMax,
                    {std::wstring(kMax, L'a'), std::wstring(kMax, L'b'), L"cc"}},
        // U+1F600 is the pair D83D DE00; with 4 units a piece it would
        // straddle the cut, so the cut moves before it.
        MessageCase{"SurrogatePairNotSplit", "abc\xf0\x9f\x98\x80" "d", 4,
                    {L"abc", units({0xD83D, 0xDE00, 'd'})}},
        MessageCase{"SurrogatePairEndingExactlyAtCut", "ab\xf0\x9f\x98\x80" "cd", 4,
                    {units({'a', 'b', 0xD83D, 0xDE00}), L"cd"}},
        MessageCase{"CutCountsUtf16UnitsNotBytes", "\xc3\xbc\xc3\xbc\xc3\xbc", 2,
                    {units({0xFC, 0xFC}), units({0xFC})}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SplitInsertionText, LoneHighSurrogateAtCutIsCutNormally) {
    // Not a pair, so nothing to keep together.
    const std::wstring text = units({'a', 0xD800, 'b', 'c'});
    // 0xD800 is the last unit before the cut, where the first half of a pair would move the cut
    // back, but 'b' does not complete a pair and the cut stays at 2.
    EXPECT_THAT(splitInsertionText(text, 2), ElementsAreArray({units({'a', 0xD800}), units({'b', 'c'})}));
}

TEST(SplitInsertionText, PiecesJoinBackToTheWholeText) {
    std::string message;
    // Every seventh character takes two units, so the text has 40000 + 5715 = 45715 units with
    // pairs spread all through it.
    for (int i = 0; i < 40000; ++i) message += (i % 7 == 0) ? "\xf0\x9f\x98\x80" : "z";
    const std::wstring whole = platform::insertionText(message);
    const auto pieces = splitInsertionText(whole);
    // With a single piece the checks below would prove nothing about cutting.
    ASSERT_GT(pieces.size(), 1u);
    std::wstring joined;
    for (const auto& p : pieces) {
        // A piece may be shorter than the limit when its cut moved before a pair, but never empty.
        EXPECT_LE(p.size(), kMax);
        EXPECT_FALSE(p.empty());
        joined += p;
    }
    EXPECT_EQ(joined, whole);
}

}  // namespace
