// The uninstall's removal of the folders the first install made above the
// install folder (C:\Apps for C:\Apps\Quarvel), each only if empty: the
// installer removes the install folder itself, not its parents.
// RemoveCreatedFolders runs deferred, without impersonation, after
// RemoveFolders; RestoreCreatedFolders, its rollback, makes them again so
// that the rollback of RemoveFiles has somewhere to put the files back.
// Their data is the registry's "FOLDER|PARENT|..."
// (installer/policy/install_folder.h). Neither fails the uninstall: an
// empty folder left behind is not worth keeping the product for.
#include "platform/win/windows_support.h"

#include <string>

#include "installer/actions/msi_support.h"
#include "installer/policy/install_folder.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"

namespace {

UINT removeCreatedFolders(MSIHANDLE install) {
    constexpr const char* kAction = "RemoveCreatedFolders";
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + data.error().message());
        return ERROR_SUCCESS;
    }
    for (const auto& folder : installer::createdFoldersOf(data.value())) {
        if (::RemoveDirectoryW(folder.c_str())) {
            qvl_msi::logLine(install, kAction, "removed " + platform::utf16ToUtf8(folder));
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
        // Not empty (someone keeps something there), or in use: it and the
        // folders above it stay.
        qvl_msi::logLine(install, kAction,
                         "kept " + platform::utf16ToUtf8(folder) + ": " + platform::win::systemMessage(error));
        break;
    }
    return ERROR_SUCCESS;
}

UINT restoreCreatedFolders(MSIHANDLE install) {
    constexpr const char* kAction = "RestoreCreatedFolders";
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) return ERROR_SUCCESS;
    const auto folders = installer::createdFoldersOf(data.value());
    // From the top down, as each needs its parent.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (::CreateDirectoryW(folder->c_str(), nullptr)) continue;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            qvl_msi::logLine(install, kAction,
                             "failed: " + platform::utf16ToUtf8(*folder) + ": " + platform::win::systemMessage(error));
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall RemoveCreatedFolders(MSIHANDLE install) {
    return removeCreatedFolders(install);
}
extern "C" __declspec(dllexport) UINT __stdcall RestoreCreatedFolders(MSIHANDLE install) {
    return restoreCreatedFolders(install);
}
