// Lexical Windows path handling: no file system access.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The volume at the start of a path: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share", "\\.\device"; empty when there is none.
[[nodiscard]] std::wstring_view windowsVolume(std::wstring_view path);

// Cleans a path lexically: "/" becomes "\", repeated separators become one,
// "." elements go, ".." removes the element before it (and is dropped at
// the root), a trailing separator goes. An empty result becomes ".".
[[nodiscard]] std::wstring cleanWindowsPath(std::wstring_view path);

// Everything before the last separator, cleaned.
[[nodiscard]] std::wstring windowsDirectory(std::wstring_view path);

// Joins with one separator and cleans. An empty directory or a bare drive
// ("C:") is joined without one, so the result stays relative.
[[nodiscard]] std::wstring joinWindowsPath(std::wstring_view directory, std::wstring_view name);

// The file `name` beside `path`: `name` joined to the directory of `path`,
// cleaned (how the host finds its daemon). Whether it exists is not asked.
[[nodiscard]] std::wstring windowsSibling(std::wstring_view path, std::wstring_view name);

}  // namespace platform
