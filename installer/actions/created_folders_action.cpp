// The folders the first install made above the install folder (C:\Apps
// for C:\Apps\Quarvel). ProtectCreatedFolders, deferred, without
// impersonation, after CreateFolders, gives them the permissions the
// install folder gets: made in a drive's root they would inherit its
// "Authenticated Users: Modify", with which any user may rename such a
// folder and put another in its place, holding what the service runs as
// LocalSystem.
// The uninstall's removal of them, each only if empty: the installer
// removes the install folder itself, not its parents.
// RemoveCreatedFolders runs deferred, without impersonation, after
// RemoveFolders; RestoreCreatedFolders, its rollback, makes them again so
// that the rollback of RemoveFiles has somewhere to put the files back.
// Their data is the registry's "FOLDER|PARENT|..."
// (installer/policy/install_folder.h). Neither fails the uninstall: an
// empty folder left behind is not worth keeping the product for.
#include "platform/win/windows_support.h"

#include <string>

#include "installer/actions/empty_folders.h"
#include "installer/actions/folder_permissions.h"
#include "installer/actions/local_memory.h"
#include "installer/actions/msi_support.h"
#include "installer/policy/install_folder.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

using installer::kMadeFolderSecurity;
using installer::UniqueLocalMemory;

platform::Error protect(const std::wstring& folder) {
    UniqueLocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kMadeFolderSecurity, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()), nullptr)) {
        return platform::win::lastError();
    }
    auto* sd = static_cast<PSECURITY_DESCRIPTOR>(descriptor.get());
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
        return platform::win::lastError();
    }
    std::wstring path = folder;
    const DWORD status =
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                owner, nullptr, dacl, nullptr);
    if (status != ERROR_SUCCESS) return platform::win::systemError(status);
    return {};
}

// A failure fails the install: a folder left open to every user above the
// service's files is what this action exists to prevent.
UINT protectCreatedFolders(MSIHANDLE install) {
    constexpr const char* kAction = "ProtectCreatedFolders";
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + data.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    const auto folders = installer::createdFoldersOf(data.value());
    // The first is the install folder, which the package's permission row
    // protects.
    for (std::size_t i = 1; i < folders.size(); ++i) {
        if (auto err = protect(folders[i])) {
            qvl_msi::logLine(install, kAction, "failed: " + platform::utf16ToUtf8(folders[i]) + ": " + err.message());
            return ERROR_INSTALL_FAILURE;
        }
        qvl_msi::logLine(install, kAction, "protected " + platform::utf16ToUtf8(folders[i]));
    }
    return ERROR_SUCCESS;
}

UINT removeCreatedFolders(MSIHANDLE install) {
    constexpr const char* kAction = "RemoveCreatedFolders";
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + data.error().message());
        return ERROR_SUCCESS;
    }
    installer::removeEmptyFolders(install, kAction, installer::createdFoldersOf(data.value()));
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

extern "C" __declspec(dllexport) UINT __stdcall ProtectCreatedFolders(MSIHANDLE install) {
    return protectCreatedFolders(install);
}
extern "C" __declspec(dllexport) UINT __stdcall RemoveCreatedFolders(MSIHANDLE install) {
    return removeCreatedFolders(install);
}
extern "C" __declspec(dllexport) UINT __stdcall RestoreCreatedFolders(MSIHANDLE install) {
    return restoreCreatedFolders(install);
}
