// Files the tests lay out for the programs they run.
#pragma once

#include <string>
#include <string_view>

namespace qvl_test {

// Creates or replaces the file; true if all of `content` was written.
[[nodiscard]] bool writeFile(const std::wstring& path, std::string_view content);
// Copies over an existing file too; true on success.
[[nodiscard]] bool copyFile(const std::wstring& from, const std::wstring& to);

}  // namespace qvl_test
