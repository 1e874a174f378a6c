#include "platform/core/environment.h"

#include <cstddef>
#include <unordered_set>
#include <utility>

namespace platform {

namespace {

// Windows matches variable names by their upper-case form, and that covers
// letters beyond ASCII: "\u00e9" and "\u00c9" name one variable. This folds
// the alphabets that have a simple one-to-one upper case.
char32_t upperCase(char32_t c) {
    const auto inRange = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    if (inRange(U'a', U'z') || (inRange(0xE0, 0xFE) && c != 0xF7)) return c - 0x20;
    if (c == 0xFF) return 0x178;
    // Latin Extended-A: upper and lower case alternate.
    if (inRange(0x100, 0x12F) || inRange(0x132, 0x137) || inRange(0x14A, 0x177)) return c & ~char32_t{1};
    if (inRange(0x139, 0x148) || inRange(0x179, 0x17E)) return (c & 1) != 0 ? c : c - 1;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (inRange(0x3B1, 0x3CB)) return c - 0x20;
    if (inRange(0x430, 0x44F)) return c - 0x20;
    if (inRange(0x450, 0x45F)) return c - 0x50;
    if (inRange(0xFF41, 0xFF5A)) return c - 0x20;  // full-width Latin
    return c;
}

wchar_t foldCase(wchar_t c) {
    return static_cast<wchar_t>(upperCase(static_cast<char32_t>(c) & 0xFFFF));
}

std::wstring foldedName(std::wstring_view entry) {
    std::wstring name(environmentName(entry));
    for (wchar_t& c : name) c = foldCase(c);
    return name;
}

}  // namespace

EnvironmentEntries splitEnvironmentBlock(const wchar_t* block) {
    EnvironmentEntries entries;
    if (block == nullptr) return entries;
    while (*block != L'\0') {
        std::wstring entry(block);
        block += entry.size() + 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::wstring_view environmentName(std::wstring_view entry) {
    const std::size_t eq = entry.find(L'=', entry.empty() ? 0 : 1);
    return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

EnvironmentEntries mergeEnvironment(const EnvironmentEntries& host, const EnvironmentEntries& extra,
                                    std::wstring_view systemRoot) {
    EnvironmentEntries all = host;
    all.insert(all.end(), extra.begin(), extra.end());

    // Walk from the end so the first sighting of a name is its last entry.
    std::unordered_set<std::wstring> seen;
    std::vector<bool> keep(all.size(), false);
    for (std::size_t i = all.size(); i-- > 0;) keep[i] = seen.insert(foldedName(all[i])).second;

    EnvironmentEntries merged;
    merged.reserve(all.size() + 1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (keep[i]) merged.push_back(std::move(all[i]));
    }
    if (seen.count(L"SYSTEMROOT") == 0) merged.push_back(L"SYSTEMROOT=" + std::wstring(systemRoot));
    return merged;
}

std::wstring buildEnvironmentBlock(const EnvironmentEntries& entries) {
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    // An empty block still needs its two terminating NULs.
    if (entries.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace platform
