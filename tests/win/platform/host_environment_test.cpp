// The daemon's environment block: the host's own entries merged as the
// system compares names, the added entries, then SYSTEMROOT if missing.
#include "platform/win/host_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/utf.h"
#include "tests/win/support/scoped_environment.h"

namespace qvl_test {
namespace {

constexpr wchar_t kAdded[] = L"QVL_TEST_ADDED=1";

// Wine's loader fills in SystemRoot for every new process, so the daemon's
// view cannot show whether the host added it: the block itself is checked.
TEST(DaemonEnvironment, SystemRootIsAddedWhenTheHostHasNone) {
    wchar_t windows[MAX_PATH];
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const ScopedEnvironment systemRoot(L"SystemRoot", std::nullopt);
    const std::wstring block = platform::win::childEnvironmentBlock({kAdded});
    const auto entries = platform::splitEnvironmentBlock(block.c_str());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], kAdded);
    EXPECT_EQ(entries.back(), L"SYSTEMROOT=" + std::wstring(windows, length));
}

// The groups of BMP code units that the system's ordinal comparison, with
// case ignored, treats as one: every unit but NUL, "=" and the surrogates,
// sorted by that comparison, then cut where neighbours differ.
std::vector<std::wstring> systemCaseGroups() {
    std::wstring units;
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        if (u == L'=' || (u >= 0xD800 && u <= 0xDFFF)) continue;
        units.push_back(static_cast<wchar_t>(u));
    }
    const auto compare = [](wchar_t a, wchar_t b) { return ::CompareStringOrdinal(&a, 1, &b, 1, TRUE); };
    std::stable_sort(units.begin(), units.end(), [&](wchar_t a, wchar_t b) { return compare(a, b) == CSTR_LESS_THAN; });
    std::vector<std::wstring> groups;
    std::wstring group;
    for (const wchar_t u : units) {
        if (!group.empty() && compare(group.back(), u) != CSTR_EQUAL) {
            if (group.size() > 1) groups.push_back(group);
            group.clear();
        }
        group.push_back(u);
    }
    if (group.size() > 1) groups.push_back(group);
    return groups;
}

std::string hexUnits(std::wstring_view text) {
    std::string out;
    for (const wchar_t c : text) {
        char unit[8];
        std::snprintf(unit, sizeof unit, " %04X", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

// Each group's units as one-letter names, one entry each, in the group's
// order: the merge leaves the last entry of each group and nothing else.
TEST(SystemNameComparison, EveryPairTheSystemTreatsAsOneIsMerged) {
    const auto groups = systemCaseGroups();
    // Far more than any hand-picked list: the walk found the letters of
    // every cased script.
    EXPECT_GT(groups.size(), 1000u);
    for (const bool reversed : {false, true}) {
        platform::EnvironmentEntries host;
        std::vector<std::wstring> expected;
        for (std::wstring group : groups) {
            if (reversed) std::reverse(group.begin(), group.end());
            for (std::size_t k = 0; k < group.size(); ++k) host.push_back(group.substr(k, 1) + L"=" + std::to_wstring(k));
            expected.push_back(host.back());
        }
        host.push_back(L"SystemRoot=C:\\W");
        expected.push_back(host.back());

        const auto merged = platform::win::mergeAsSystem(host, {}, L"C:\\Windows");
        const std::set<std::wstring> kept(merged.begin(), merged.end());
        std::size_t wrong = 0;
        std::string report;
        for (std::wstring group : groups) {
            if (reversed) std::reverse(group.begin(), group.end());
            std::size_t left = 0;
            for (std::size_t k = 0; k < group.size(); ++k) left += kept.count(group.substr(k, 1) + L"=" + std::to_wstring(k));
            const bool lastKept = kept.count(group.substr(group.size() - 1) + L"=" + std::to_wstring(group.size() - 1)) == 1;
            if (left == 1 && lastKept) continue;
            if (++wrong <= 20) report += "\n  group" + hexUnits(group) + ": " + std::to_string(left) + " entries left";
        }
        EXPECT_EQ(wrong, 0u) << (reversed ? "reversed" : "in order") << ", of " << groups.size() << " groups:" << report;
        EXPECT_EQ(merged == expected, wrong == 0) << "entries other than the groups' moved or went";
    }
}

// Names of several letters, as they reach the host.
TEST(SystemNameComparison, LongerNamesMergeAsTheSystemComparesThem) {
    const platform::EnvironmentEntries host = {L"\u1ECA\u1EA0=1", L"\u0531\u0550\u053A=1", L"SystemRoot=C:\\W",
                                               L"\u1ECB\u1EA1=2", L"\u0561\u0580\u056A=2", L"\u00C9T\u00C9=1",
                                               L"\u00E9t\u00E9=2"};
    const platform::EnvironmentEntries expected = {L"SystemRoot=C:\\W", L"\u1ECB\u1EA1=2", L"\u0561\u0580\u056A=2",
                                                   L"\u00E9t\u00E9=2"};
    EXPECT_EQ(platform::win::mergeAsSystem(host, {}, L"C:\\Windows"), expected);
}

}  // namespace
}  // namespace qvl_test
