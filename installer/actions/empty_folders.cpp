/*
 * Leans on RemoveDirectoryW refusing a folder that still holds something, so there is no separate
 * test for emptiness and no folder's contents are touched.
 */
#include "installer/actions/empty_folders.h"

#include "installer/actions/msi_support.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"

namespace installer {

void removeEmptyFolders(MSIHANDLE install, const char* action, const std::vector<std::wstring>& deepestFirst) {
    for (const auto& folder : deepestFirst) {
        if (::RemoveDirectoryW(folder.c_str())) {
            qvl_msi::logLine(install, action, "removed " + platform::utf16ToUtf8(folder));
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
        qvl_msi::logLine(install, action,
                         "kept " + platform::utf16ToUtf8(folder) + ": " + platform::win::systemMessage(error));
        // With C:\A\B before C:\A, a B that stays keeps A from being empty.
        break;
    }
}

}  // namespace installer
