// Files the tests lay out for the programs they run.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/windows_support.h"

namespace qvl_test {

// Creates or replaces the file; true if all of `content` was written.
[[nodiscard]] bool writeFile(const std::wstring& path, std::string_view content);
[[nodiscard]] bool fileExists(const std::wstring& path);
// Copies over an existing file too; true on success.
[[nodiscard]] bool copyFile(const std::wstring& from, const std::wstring& to);

// Everything left to read from a file or pipe, up to its end or an error.
[[nodiscard]] std::string readToEnd(HANDLE source);
// The whole file, read while others may still write it; empty if it cannot
// be opened.
[[nodiscard]] std::string readWholeFile(const std::wstring& path);

}  // namespace qvl_test
