// MakeInstallFolder: the install folder and the folders above it made, as
// the system, each element of the path checked as it is found or made.
// Deferred, without impersonation, before CreateFolders and InstallFiles:
// CheckInstall looked at the path as the installing user, long before; a
// folder that was not there then and is now was made by someone else in
// between (the moment C:\Config.Msi appears is a precise trigger), who
// owns it or what is in it, and fails the install. Each folder it makes
// gets the package's permissions at its creation, so none is ever open
// to users, not even for a moment. Its data is CheckInstall's plan
// "EXISTING|FOLDER" (installer/policy/path_elements.h).
// UnmakeInstallFolder, its rollback, removes again the folders that were
// not there at the check, the deepest first, each only if empty: the
// installer's own rollback does not remove a folder it found made.
#include "platform/win/windows_support.h"

#include <string>

#include "installer/actions/empty_folders.h"
#include "installer/actions/folder_permissions.h"
#include "installer/actions/local_memory.h"
#include "installer/actions/msi_support.h"
#include "installer/actions/path_element_access.h"
#include "installer/actions/test_hooks.h"
#include "installer/policy/path_elements.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"

#include <sddl.h>

namespace {

using platform::Error;

constexpr const char* kAction = "MakeInstallFolder";

Error makeFolder(const std::wstring& folder, const wchar_t* sddl) {
    installer::UniqueLocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()), nullptr)) {
        return platform::win::lastError();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    installer::test_hooks::beforeCreatingFolder(folder);
    if (!::CreateDirectoryW(folder.c_str(), &attributes)) {
        const DWORD error = ::GetLastError();
        // Absent a moment ago, there now: someone else's.
        if (error == ERROR_ALREADY_EXISTS) return installer::checkElementAtCreation(folder, false, true);
        return Error::withMessage("INSTALLFOLDER: cannot make \"" + platform::utf16ToUtf8(folder) +
                                      "\": " + platform::win::systemMessage(error),
                                  platform::win::systemError(error).code());
    }
    return {};
}

// The plan CheckInstall handed the deferred actions.
platform::Result<installer::FolderPlan> folderPlanOf(MSIHANDLE install) {
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) return data.error();
    return installer::parseFolderPlan(data.value());
}

// One element: checked as found, or made and then checked as made.
Error prepareElement(MSIHANDLE install, const std::wstring& element, bool existedAtCheck, bool last) {
    auto seen = installer::observeElement(element);
    if (!seen.ok()) {
        return Error::withMessage("INSTALLFOLDER: cannot read \"" + platform::utf16ToUtf8(element) +
                                      "\": " + seen.error().message(),
                                  seen.error().code());
    }
    if (auto err = installer::checkElementAtCreation(element, existedAtCheck, seen.value().has_value())) return err;
    if (!seen.value()) {
        if (element.size() <= 3) {
            return Error::withMessage("INSTALLFOLDER: the drive \"" + platform::utf16ToUtf8(element) + "\" is gone");
        }
        if (auto err = makeFolder(element, last ? installer::kInstallFolderSecurity : installer::kMadeFolderSecurity)) {
            return err;
        }
        seen = installer::observeElement(element);
        if (!seen.ok()) return seen.error();
        if (!seen.value()) return Error::withMessage("INSTALLFOLDER: \"" + platform::utf16ToUtf8(element) + "\" is gone once made");
        qvl_msi::logLine(install, kAction, "made " + platform::utf16ToUtf8(element));
    }
    return installer::checkPathElement(*seen.value());
}

UINT makeInstallFolder(MSIHANDLE install) {
    auto plan = folderPlanOf(install);
    if (!plan.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + plan.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    const auto elements = installer::pathElements(plan.value().folder);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // The first is the root, which the check found.
        const bool existedAtCheck = i <= plan.value().existing;
        if (auto err = prepareElement(install, elements[i], existedAtCheck, i + 1 == elements.size())) {
            qvl_msi::refuse(install, kAction, err.message());
            return ERROR_INSTALL_FAILURE;
        }
    }
    qvl_msi::logLine(install, kAction, "checked " + platform::utf16ToUtf8(plan.value().folder));
    return ERROR_SUCCESS;
}

// Never fails the rollback: an empty folder left behind is not worth it.
UINT unmakeInstallFolder(MSIHANDLE install) {
    constexpr const char* kRollback = "UnmakeInstallFolder";
    auto plan = folderPlanOf(install);
    if (!plan.ok()) {
        qvl_msi::logLine(install, kRollback, "failed: " + plan.error().message());
        return ERROR_SUCCESS;
    }
    installer::removeEmptyFolders(install, kRollback, installer::absentAtCheck(plan.value()));
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall MakeInstallFolder(MSIHANDLE install) {
    return makeInstallFolder(install);
}
extern "C" __declspec(dllexport) UINT __stdcall UnmakeInstallFolder(MSIHANDLE install) {
    return unmakeInstallFolder(install);
}
