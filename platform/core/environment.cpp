#include "platform/core/environment.h"

#include <cstddef>
#include <unordered_set>

namespace platform {

namespace {

wchar_t foldCase(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
    return c;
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
