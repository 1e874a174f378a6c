// Where the package tests step into the install to make happen what no
// test can time from outside: only in the test build of the custom action
// DLL (QVL_INSTALLER_TEST_HOOKS), never in the shipped one.
#pragma once

#include <string>

namespace installer::test_hooks {

#if defined(QVL_INSTALLER_TEST_HOOKS)
// Right before MakeInstallFolder creates `folder`: another account's
// folder of that name appears, as if made in the gap between the look and
// the creation, when QVL_TEST_FOLDER_MADE_BY_ANOTHER names it.
void beforeCreatingFolder(const std::wstring& folder);
#else
inline void beforeCreatingFolder(const std::wstring& /*folder*/) {}
#endif

}  // namespace installer::test_hooks
