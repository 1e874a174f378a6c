#include "platform/core/environment.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

namespace platform {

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
                                    std::wstring_view systemRoot, NameComparison compareNames) {
    EnvironmentEntries all = host;
    all.insert(all.end(), extra.begin(), extra.end());

    // Entries sorted by name, in their own order within a name: the last of
    // each run of equal names is the entry that stays.
    std::vector<std::size_t> byName(all.size());
    std::iota(byName.begin(), byName.end(), std::size_t{0});
    std::stable_sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
        return compareNames(environmentName(all[a]), environmentName(all[b])) < 0;
    });
    std::vector<bool> keep(all.size(), false);
    bool systemRootKept = false;
    for (std::size_t i = 0; i < byName.size(); ++i) {
        const std::wstring_view name = environmentName(all[byName[i]]);
        if (i + 1 < byName.size() && compareNames(name, environmentName(all[byName[i + 1]])) == 0) continue;
        keep[byName[i]] = true;
        systemRootKept = systemRootKept || compareNames(name, L"SYSTEMROOT") == 0;
    }

    EnvironmentEntries merged;
    merged.reserve(all.size() + 1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (keep[i]) merged.push_back(std::move(all[i]));
    }
    if (!systemRootKept) merged.push_back(L"SYSTEMROOT=" + std::wstring(systemRoot));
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
