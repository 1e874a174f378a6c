// The daemon's environment, built from the host's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Entries "NAME=value" in the order given; an entry whose name begins with
// "=" (the per-drive current directories) keeps that "=" in its name.
using EnvironmentEntries = std::vector<std::wstring>;

// Splits a Windows environment block (entries ended by NUL, the block by a
// further NUL) into its entries.
[[nodiscard]] EnvironmentEntries splitEnvironmentBlock(const wchar_t* block);

// The entry's name: the text before the first "=" that is not its first
// character.
[[nodiscard]] std::wstring_view environmentName(std::wstring_view entry);

// How names are compared: negative, zero or positive as `a` sorts before,
// the same as or after `b`; names that compare zero name one variable. It
// must order names consistently (a total preorder). The Windows build passes
// the system's own comparison, the one its environment lookups use.
using NameComparison = int (*)(std::wstring_view a, std::wstring_view b);

// Appends `extra` to `host`, then keeps only the last entry of each name
// (names compared by `compareNames`) at that entry's position. If no
// SYSTEMROOT entry remains, appends one with `systemRoot`.
[[nodiscard]] EnvironmentEntries mergeEnvironment(const EnvironmentEntries& host,
                                                  const EnvironmentEntries& extra,
                                                  std::wstring_view systemRoot, NameComparison compareNames);

// Joins entries into a block: each ended by NUL, the whole by another NUL.
[[nodiscard]] std::wstring buildEnvironmentBlock(const EnvironmentEntries& entries);

}  // namespace platform
