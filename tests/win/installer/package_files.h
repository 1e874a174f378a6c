// The files a package names and the files an install left in a folder,
// for the cases that compare the two.
#pragma once

#include <string>
#include <vector>

namespace qvl_test {

// The long file name of every row of the package's File table (empty if
// the package cannot be read).
[[nodiscard]] std::vector<std::wstring> packageFileNames(const std::wstring& msi);
// The names of the files directly in `folder` (not its subfolders).
[[nodiscard]] std::vector<std::wstring> filesIn(const std::wstring& folder);

// The package the cases install as the lower version: the test build's
// (QVL_LOWER_MSI_BUILT), or the one the environment variable
// QVL_INSTALLER_MSI names, as the release test installs the shipped one.
[[nodiscard]] const char* lowerPackage();

}  // namespace qvl_test
