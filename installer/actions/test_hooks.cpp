/*
 * Plays a second creator in the race for the install folder: when an environment variable names
 * the folder about to be made, it makes that folder first.
 */
#include "installer/actions/test_hooks.h"

#include <vector>

#include "installer/policy/install_folder.h"
#include "platform/win/windows_support.h"

namespace installer::test_hooks {

void beforeCreatingFolder(const std::wstring& folder) {
    std::vector<wchar_t> named(32768);
    const DWORD length = ::GetEnvironmentVariableW(L"QVL_TEST_FOLDER_MADE_BY_ANOTHER", named.data(),
                                                   static_cast<DWORD>(named.size()));
    // Zero means unset or empty; a value too long for the buffer returns the size needed.
    if (length == 0 || length >= named.size()) return;
    if (!sameFolder(std::wstring(named.data(), length), folder)) return;
    // With the parent's permissions, as a user's folder would come.
    (void)::CreateDirectoryW(folder.c_str(), nullptr);
}

}  // namespace installer::test_hooks
