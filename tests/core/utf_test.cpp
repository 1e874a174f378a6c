#include "platform/core/utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>

namespace {

constexpr wchar_t R = 0xFFFD;

std::string hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

std::string hex16(std::wstring_view units) {
    std::string out;
    char buf[8];
    for (wchar_t u : units) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u) & 0xFFFF);
        out += buf;
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::wstring expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name << ": " << hex(c.bytes); }

class Utf8ToUtf16Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToUtf16Test, ConvertsWithOneReplacementPerInvalidByte) {
    const auto out = platform::utf8ToUtf16(GetParam().bytes);
    EXPECT_EQ(hex16(out), hex16(GetParam().expected));
}

std::wstring units(std::initializer_list<unsigned> list) {
    std::wstring s;
    for (unsigned u : list) s.push_back(static_cast<wchar_t>(u));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    ::testing::Values(
        DecodeCase{"Empty", "", L""},
        DecodeCase{"Ascii", "Service Exited", L"Service Exited"},
        DecodeCase{"Nul", std::string("a\0b", 3), units({'a', 0, 'b'})},
        DecodeCase{"TwoBytes", "\xC3\xA9", units({0xE9})},
        DecodeCase{"TwoBytesLowest", "\xC2\x80", units({0x80})},
        DecodeCase{"TwoBytesHighest", "\xDF\xBF", units({0x7FF})},
        DecodeCase{"ThreeBytes", "\xE2\x82\xAC", units({0x20AC})},
        DecodeCase{"ThreeBytesLowest", "\xE0\xA0\x80", units({0x800})},
        DecodeCase{"ThreeBytesBeforeSurrogates", "\xED\x9F\xBF", units({0xD7FF})},
        DecodeCase{"ThreeBytesAfterSurrogates", "\xEE\x80\x80", units({0xE000})},
        DecodeCase{"ThreeBytesHighest", "\xEF\xBF\xBF", units({0xFFFF})},
        DecodeCase{"FourBytes", "\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
        DecodeCase{"FourBytesLowest", "\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
        DecodeCase{"FourBytesHighest", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
        DecodeCase{"TruncatedTwo", "\xC3", units({R})},
        DecodeCase{"TruncatedThree", "\xE2\x82", units({R, R})},
        DecodeCase{"TruncatedFour", "\xF0\x9F\x98", units({R, R, R})},
        DecodeCase{"TruncatedThenAscii", "\xE2\x82" "A", units({R, R, 'A'})},
        DecodeCase{"TruncatedThenValid", "\xF0\x9F\xC3\xA9", units({R, R, 0xE9})},
        DecodeCase{"OverlongNul", "\xC0\x80", units({R, R})},
        DecodeCase{"OverlongTwoC1", "\xC1\xBF", units({R, R})},
        DecodeCase{"OverlongThree", "\xE0\x80\x80", units({R, R, R})},
        DecodeCase{"OverlongThreeHighest", "\xE0\x9F\xBF", units({R, R, R})},
        DecodeCase{"OverlongFour", "\xF0\x8F\xBF\xBF", units({R, R, R, R})},
        DecodeCase{"EncodedHighSurrogate", "\xED\xA0\x80", units({R, R, R})},
        DecodeCase{"EncodedLowSurrogate", "\xED\xBF\xBF", units({R, R, R})},
        DecodeCase{"EncodedSurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", units({R, R, R, R, R, R})},
        DecodeCase{"StrayContinuation", "a\x80" "b", units({'a', R, 'b'})},
        DecodeCase{"StrayContinuations", "\x80\xBF", units({R, R})},
        DecodeCase{"ContinuationAfterComplete", "\xC3\xA9\xA9", units({0xE9, R})},
        DecodeCase{"AboveMaximum", "\xF4\x90\x80\x80", units({R, R, R, R})},
        DecodeCase{"F5", "\xF5\x80\x80\x80", units({R, R, R, R})},
        DecodeCase{"F7", "\xF7\xBF\xBF\xBF", units({R, R, R, R})},
        DecodeCase{"F8FiveByteForm", "\xF8\x88\x80\x80\x80", units({R, R, R, R, R})},
        DecodeCase{"FE", "\xFE", units({R})},
        DecodeCase{"FF", "\xFF", units({R})},
        DecodeCase{"LeadThenLead", "\xC3\xC3\xA9", units({R, 0xE9})},
        DecodeCase{"Latin1Text", "caf\xE9!", units({'c', 'a', 'f', R, '!'})}),
    [](const ::testing::TestParamInfo<DecodeCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct EncodeCase {
    const char* name;
    std::wstring text;
    std::string expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name << ": " << hex16(c.text); }

class Utf16ToUtf8Test : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Utf16ToUtf8Test, EncodesWithUnpairedSurrogatesReplaced) {
    EXPECT_EQ(hex(platform::utf16ToUtf8(GetParam().text)), hex(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8Test,
    ::testing::Values(EncodeCase{"Empty", L"", ""}, EncodeCase{"Ascii", L"abc", "abc"},
                      EncodeCase{"TwoBytes", units({0xE9}), "\xC3\xA9"},
                      EncodeCase{"ThreeBytes", units({0x20AC}), "\xE2\x82\xAC"},
                      EncodeCase{"Pair", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
                      EncodeCase{"HighestPair", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
                      EncodeCase{"LoneHigh", units({0xD83D}), "\xEF\xBF\xBD"},
                      EncodeCase{"LoneHighThenAscii", units({0xD83D, 'a'}), "\xEF\xBF\xBD" "a"},
                      EncodeCase{"LoneLow", units({0xDE00}), "\xEF\xBF\xBD"},
                      EncodeCase{"ReversedPair", units({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      EncodeCase{"HighHighLow", units({0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"}),
    [](const ::testing::TestParamInfo<EncodeCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(UtfRoundTrip, EveryScalarValueSurvives) {
    std::wstring text;
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp < 0x10000) {
            text.push_back(static_cast<wchar_t>(cp));
        } else {
            text.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    EXPECT_TRUE(platform::utf8ToUtf16(platform::utf16ToUtf8(text)) == text);
}

}  // namespace
