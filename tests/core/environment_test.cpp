/*
 * Checks how environment entries are merged, how an entry's name is found and how entries are
 * packed into a block and split again. The merge takes the name comparison as an argument, so its
 * cases run on every platform with the comparisons defined here. They expect the last entry of
 * each name to survive at its own position, the marker to follow the host's entries, and
 * SYSTEMROOT to be appended when no entry has that name. One table of blocks drives both building
 * and splitting, which ties the two together as inverses.
 */
#include "platform/core/environment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/utf.h"

namespace {

using platform::EnvironmentEntries;

// The entry that the merges below add after the host's. Under testComparison it displaces host
// entries of the same name in any case and with any value.
const std::wstring kMarker = L"QVLD_SERVICE_INCEPTION=1";

// A stand-in for the system's comparison, which only Windows has (the
// Windows build's is checked under Wine against every pair of BMP letters
// the system treats as one): ASCII, Latin-1 and basic Cyrillic letters
// compared by their upper case, everything else by code unit.
wchar_t testUpperCase(wchar_t c) {
    // Masked to 16 bits so the result is the same whether wchar_t has 16 or 32 bits.
    const auto u = static_cast<unsigned>(c) & 0xFFFF;
    const auto in = [u](unsigned first, unsigned last) { return u >= first && u <= last; };
    // In these ranges the upper case lies 0x20 below: 'a' 0x61 gives 0x41, 0xE9 gives 0xC9, 0x436
    // gives 0x416. 0xF7 is the division sign, and 0x20 below it is the multiplication sign, so the
    // two must stay distinct. 0xFF is left out because its upper case is not in Latin-1.
    if (in('a', 'z') || (in(0xE0, 0xFE) && u != 0xF7) || in(0x430, 0x44F)) return static_cast<wchar_t>(u - 0x20);
    return c;
}

int testComparison(std::wstring_view a, std::wstring_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Both sides are at most 0xFFFF, so the difference fits an int and its sign gives the
        // order.
        const int d = static_cast<int>(testUpperCase(a[i]) & 0xFFFF) - static_cast<int>(testUpperCase(b[i]) & 0xFFFF);
        if (d != 0) return d;
    }
    // With a common beginning the shorter name sorts first, so a name never equals a longer one
    // that starts with it.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Tells names apart by case, so Path and PATH are two variables.
int exactComparison(std::wstring_view a, std::wstring_view b) { return a.compare(b); }
// The extreme case: all names are equal, so a merge can leave just the very last entry.
int everyNameIsOne(std::wstring_view, std::wstring_view) { return 0; }

// Brackets each entry, as in {[A=1][B=2]}, so empty entries and the borders between entries show
// in a failure message.
std::string describe(const EnvironmentEntries& entries) {
    std::string out = "{";
    for (const auto& e : entries) {
        out.push_back('[');
        out.append(platform::utf16ToUtf8(e));
        out.push_back(']');
    }
    out.push_back('}');
    return out;
}

struct MergeCase {
    const char* name;
    EnvironmentEntries host;
    EnvironmentEntries expected;
    // Used by the cases that leave the last field out.
    platform::NameComparison compare = testComparison;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it the case would be shown as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name << ": " << describe(c.host); }

class MergeEnvironmentTest : public ::testing::TestWithParam<MergeCase> {};

// The merge as the supervisor uses it: the host's entries, then the marker.
TEST_P(MergeEnvironmentTest, KeepsOrderAndTheLastOfEachName) {
    const MergeCase& c = GetParam();
    // The system root passed here differs from the C:\W that most cases put in the host, so the
    // expected list shows whether the host's entry was kept or this one was added.
    const auto merged = platform::mergeEnvironment(c.host, {kMarker}, L"C:\\Windows", c.compare);
    EXPECT_EQ(merged, c.expected) << describe(merged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeEnvironmentTest,
    ::testing::Values(
        MergeCase{"OrderKept",
                  {L"B=2", L"A=1", L"SystemRoot=C:\\W", L"C=3"},
                  {L"B=2", L"A=1", L"SystemRoot=C:\\W", L"C=3", kMarker}},
        MergeCase{"LastOfNameAtItsOwnPosition",
                  {L"Path=a", L"X=1", L"PATH=b", L"SystemRoot=C:\\W", L"path=c", L"Y=2"},
                  {L"X=1", L"SystemRoot=C:\\W", L"path=c", L"Y=2", kMarker}},
        MergeCase{"DriveDirectoriesKept",
                  {L"=C:=C:\\x", L"=D:=D:\\", L"=ExitCode=00000000", L"SystemRoot=C:\\W"},
                  {L"=C:=C:\\x", L"=D:=D:\\", L"=ExitCode=00000000", L"SystemRoot=C:\\W", kMarker}},
        MergeCase{"DriveDirectoriesDedupedByName",
                  {L"=C:=C:\\old", L"=c:=C:\\new", L"SystemRoot=C:\\W"},
                  {L"=c:=C:\\new", L"SystemRoot=C:\\W", kMarker}},
        MergeCase{"MarkerInOtherCaseAndValue",
                  {L"qvld_service_inception=0", L"SystemRoot=C:\\W", L"Z=1"},
                  {L"SystemRoot=C:\\W", L"Z=1", kMarker}},
        MergeCase{"MarkerTwiceInHost",
                  {L"QVLD_SERVICE_INCEPTION=1", L"SystemRoot=C:\\W", L"Qvld_Service_Inception=7"},
                  {L"SystemRoot=C:\\W", kMarker}},
        MergeCase{"SystemRootInAnyCaseCounts",
                  {L"systemroot=D:\\Win"},
                  {L"systemroot=D:\\Win", kMarker}},
        MergeCase{"SystemRootAddedWhenMissing",
                  {L"A=1"},
                  {L"A=1", kMarker, L"SYSTEMROOT=C:\\Windows"}},
        MergeCase{"EmptyHost", {}, {kMarker, L"SYSTEMROOT=C:\\Windows"}},
        MergeCase{"EmptyValueIsAnEntry",
                  {L"A=", L"SystemRoot=C:\\W", L"a=x"},
                  {L"SystemRoot=C:\\W", L"a=x", kMarker}},
        MergeCase{"ValueMayHoldEquals",
                  {L"A=b=c", L"SystemRoot=C:\\W"},
                  {L"A=b=c", L"SystemRoot=C:\\W", kMarker}},
        // Names compared by the comparison given, letters beyond ASCII
        // included.
        MergeCase{"NonAsciiNamesIgnoreCase",
                  {L"\u00c9T\u00c9=1", L"\u0416=1", L"SystemRoot=C:\\W", L"\u00e9t\u00e9=2", L"\u0436=2"},
                  {L"SystemRoot=C:\\W", L"\u00e9t\u00e9=2", L"\u0436=2", kMarker}},
        MergeCase{"DistinctNonAsciiNamesStay",
                  {L"\u00e9=1", L"e=2", L"\u00f7=3", L"\u00d7=4", L"SystemRoot=C:\\W"},
                  {L"\u00e9=1", L"e=2", L"\u00f7=3", L"\u00d7=4", L"SystemRoot=C:\\W", kMarker}}),
    [](const ::testing::TestParamInfo<MergeCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Which entries are one variable is the comparison's alone: the merge adds
// no rule of its own, for SYSTEMROOT neither.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, MergeEnvironmentTest,
    ::testing::Values(
        MergeCase{"ExactKeepsEveryCase",
                  {L"Path=a", L"PATH=b", L"SystemRoot=C:\\W"},
                  {L"Path=a", L"PATH=b", L"SystemRoot=C:\\W", kMarker, L"SYSTEMROOT=C:\\Windows"},
                  exactComparison},
        MergeCase{"ExactStillDropsRepeats",
                  {L"A=1", L"B=2", L"A=3", L"SYSTEMROOT=C:\\W"},
                  {L"B=2", L"A=3", L"SYSTEMROOT=C:\\W", kMarker},
                  exactComparison},
        MergeCase{"OneNameLeavesTheLastEntry", {L"A=1", L"B=2"}, {kMarker}, everyNameIsOne},
        // Many names of few variables, interleaved: each keeps its last.
        MergeCase{"InterleavedNames",
                  {L"b=1", L"A=1", L"c=1", L"B=2", L"a=2", L"C=2", L"b=3", L"SystemRoot=x"},
                  {L"a=2", L"C=2", L"b=3", L"SystemRoot=x", kMarker}}),
    [](const ::testing::TestParamInfo<MergeCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MergeEnvironment, MarkerIsLastAndOnceWhateverTheHostHolds) {
    // The marker's name appears twice, in two spellings and around another entry; both must give
    // way to the one that is added.
    const EnvironmentEntries host = {L"qvld_service_inception=0", L"SystemRoot=C:\\W", L"QVLD_SERVICE_INCEPTION=",
                                     L"Other=1"};
    const auto merged = platform::mergeEnvironment(host, {kMarker}, L"C:\\Windows", testComparison);
    // An assertion that stops the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(merged.empty());
    EXPECT_EQ(merged.back(), kMarker);
    std::size_t markers = 0;
    for (const auto& e : merged) {
        // rfind from position 0 can match just at the start, which makes it a prefix test.
        if (platform::utf16ToUtf8(e).rfind("QVLD", 0) == 0 || platform::utf16ToUtf8(e).rfind("qvld", 0) == 0) ++markers;
    }
    EXPECT_EQ(markers, 1u) << describe(merged);
}

struct NameCase {
    const char* name;
    std::wstring entry;
    std::wstring expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name << ": [" << platform::utf16ToUtf8(c.entry) << "]"; }

class EnvironmentNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EnvironmentNameTest, IsTheTextBeforeTheFirstEqualsAfterTheFirstCharacter) {
    // The search for the equals sign skips the first character: "=C:=C:\x" gives "=C:", while "="
    // has no further sign and is its own name.
    EXPECT_EQ(platform::environmentName(GetParam().entry), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentNameTest,
                         ::testing::Values(NameCase{"Plain", L"A=1", L"A"}, NameCase{"DriveDirectory", L"=C:=C:\\x", L"=C:"},
                                           NameCase{"EqualsInValue", L"A=b=c", L"A"}, NameCase{"NoEquals", L"A", L"A"},
                                           NameCase{"OnlyEquals", L"=", L"="}, NameCase{"Empty", L"", L""},
                                           NameCase{"EmptyValue", L"A=", L"A"}),
                         [](const ::testing::TestParamInfo<NameCase>& caseInfo) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits or underscores.
                             return std::string(caseInfo.param.name);
                         });

// The blocks hold null characters inside, so the table builds them with explicit lengths; a plain
// literal would end at the first one. "Several" is 7 + 1 + 3 + 1 + 2 characters and two closing
// nulls, 16 in all.
struct BlockCase {
    const char* name;
    EnvironmentEntries entries;
    std::wstring block;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name << ": " << describe(c.entries); }

class EnvironmentBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(EnvironmentBlockTest, BuildsTheBlock) {
    // Each entry ends in a null and one more closes the block; a block without entries is still
    // two nulls.
    EXPECT_EQ(platform::buildEnvironmentBlock(GetParam().entries), GetParam().block);
}

TEST_P(EnvironmentBlockTest, SplitsTheBlockBack) {
    // The splitter gets a bare pointer and no length, so the nulls alone tell it where to stop.
    EXPECT_EQ(platform::splitEnvironmentBlock(GetParam().block.c_str()), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentBlockTest,
    ::testing::Values(BlockCase{"Empty", {}, std::wstring(2, L'\0')},
                      BlockCase{"One", {L"A=1"}, std::wstring(L"A=1\0\0", 5)},
                      BlockCase{"Several", {L"=C:=C:\\", L"A=1", L"B="}, std::wstring(L"=C:=C:\\\0A=1\0B=\0\0", 16)},
                      BlockCase{"NonAscii", {L"\u00e9=\u20ac"}, std::wstring(L"\u00e9=\u20ac\0\0", 5)}),
    [](const ::testing::TestParamInfo<BlockCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SplitEnvironmentBlock, NullAndLoneTerminatorAreEmpty) {
    EXPECT_TRUE(platform::splitEnvironmentBlock(nullptr).empty());
    // This text has a single null, unlike the built empty block, so the splitter must stop there
    // and not look for a second.
    EXPECT_TRUE(platform::splitEnvironmentBlock(L"").empty());
}

}  // namespace
