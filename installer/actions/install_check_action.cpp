// The package's first custom action, CheckInstall: immediate, before the
// launch conditions and long before anything changes, it refuses what the
// package will not install (installer/policy/install_checks.h), checks the
// install folder's path, drive, each existing element of its path by
// itself (no link, file or device, nothing that leads elsewhere), that it
// is none of the folders Windows shares, and the owners and permissions,
// and leaves the folder normalised in INSTALLFOLDER for CostFinalize to
// resolve, with the plan MakeInstallFolder checks again as the system
// (install_folder_action.cpp). Each refusal is one "refused: " line in the
// log, and fails the install (1603).
#include "platform/win/windows_support.h"

#include <optional>
#include <string>
#include <vector>

#include <msi.h>
#include <userenv.h>

#include "installer/actions/folder_access.h"
#include "installer/actions/msi_support.h"
#include "installer/actions/path_element_access.h"
#include "installer/policy/folder_security.h"
#include "installer/policy/install_checks.h"
#include "installer/policy/install_folder.h"
#include "installer/policy/path_elements.h"
#include "installer/policy/shared_folders.h"
#include "platform/core/utf.h"
#include "platform/win/service_detection.h"
#include "platform/win/system_error.h"

namespace {

using installer::Error;
using installer::Result;

constexpr const char* kAction = "CheckInstall";

// A product registered on this machine, by its code: its name and version.
std::optional<installer::InstalledProduct> productNamed(const std::wstring& codes) {
    if (codes.empty()) return std::nullopt;
    // The installer lists every product it found, separated by ';'.
    const std::wstring code = codes.substr(0, codes.find(L';'));
    const auto info = [&](const wchar_t* what) {
        wchar_t value[256] = {};
        DWORD size = 256;
        return ::MsiGetProductInfoW(code.c_str(), what, value, &size) == ERROR_SUCCESS ? std::wstring(value, size)
                                                                                        : std::wstring();
    };
    installer::InstalledProduct product{info(INSTALLPROPERTY_INSTALLEDPRODUCTNAME),
                                        info(INSTALLPROPERTY_VERSIONSTRING)};
    if (product.name.empty()) product.name = code;
    return product;
}

// Whether the user running the install is an administrator with the
// administrators' rights in force (elevated): the thread impersonates the
// user in an immediate action, and a filtered (not elevated) token holds
// Administrators for denying only, which CheckTokenMembership does not
// count.
Result<bool> userIsElevatedAdministrator() {
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(administrators);
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        return platform::win::lastError();
    }
    BOOL member = FALSE;
    if (!::CheckTokenMembership(nullptr, administrators, &member)) return platform::win::lastError();
    return member != FALSE;
}

Result<installer::InstallFacts> factsOf(MSIHANDLE install) {
    installer::InstallFacts facts;
    std::wstring newer;
    std::wstring other;
    std::wstring installed;
    std::wstring programFiles;
    for (auto [name, value] : {std::pair{L"ProductName", &facts.packageName}, std::pair{L"INSTALLDIR", &facts.installDir},
                               std::pair{L"WIX_DOWNGRADE_DETECTED", &newer},
                               std::pair{L"QVL_OTHER_FLAVOUR_FOUND", &other}, std::pair{L"Installed", &installed},
                               std::pair{L"INSTALLFOLDER", &facts.folder},
                               std::pair{L"QvlRememberedFolder", &facts.rememberedFolder},
                               std::pair{L"ProgramFiles64Folder", &programFiles},
                               std::pair{L"WindowsFolder", &facts.windowsFolder}}) {
        auto given = qvl_msi::property(install, name);
        if (!given.ok()) return given.error();
        *value = std::move(given).value();
    }
    for (const wchar_t* setting : {L"SERVICE_START", L"SERVICE_ACCOUNT", L"SERVICE_RECOVERY"}) {
        auto given = qvl_msi::property(install, setting);
        if (!given.ok()) return given.error();
        facts.settingsGiven = facts.settingsGiven || !given.value().empty();
    }
    facts.newer = productNamed(newer);
    facts.otherFlavour = productNamed(other);
    facts.maintenance = !installed.empty();
    facts.defaultFolder = programFiles + L"Quarvel";
    auto elevated = userIsElevatedAdministrator();
    if (!elevated.ok()) return elevated.error();
    facts.elevatedAdministrator = elevated.value();
    return facts;
}

installer::DriveType driveTypeOf(const std::wstring& folder) {
    const std::wstring root = folder.substr(0, 3);
    switch (::GetDriveTypeW(root.c_str())) {
        case DRIVE_FIXED: return installer::DriveType::fixed;
        case DRIVE_REMOVABLE: return installer::DriveType::removable;
        case DRIVE_REMOTE: return installer::DriveType::remote;
        case DRIVE_CDROM: return installer::DriveType::optical;
        case DRIVE_RAMDISK: return installer::DriveType::ramDisk;
        case DRIVE_NO_ROOT_DIR: return installer::DriveType::noRoot;
        default: return installer::DriveType::unknown;
    }
}

// The folder, if it exists, and each existing parent.
Error checkFolderOwners(MSIHANDLE install, const std::wstring& folder) {
    // Wine makes every file's security up from its Unix owner and mode, so
    // there each folder reads as owned by the user: nothing to decide on.
    if (platform::win::runsUnderWine()) {
        qvl_msi::logLine(install, kAction, "the folders' owners and permissions are not checked under Wine");
        return {};
    }
    std::vector<std::wstring> path{folder};
    for (auto& parent : installer::parentFolders(folder)) path.push_back(std::move(parent));
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto security = installer::readFolderSecurity(path[i]);
        if (!security.ok()) {
            // Unread, they are not known to be safe.
            return Error::withMessage("INSTALLFOLDER: cannot read the permissions of \"" +
                                          platform::utf16ToUtf8(path[i]) + "\": " + security.error().message(),
                                      security.error().code());
        }
        if (!security.value()) continue;
        const auto role = i == 0 ? installer::FolderRole::installFolder
                          : i + 1 == path.size() ? installer::FolderRole::driveRoot
                                                 : installer::FolderRole::parent;
        if (auto err = installer::checkFolderSecurity(*security.value(), role)) return err;
    }
    return {};
}

// The folders Windows shares, each as named and where it really is.
Result<installer::SharedFolders> sharedFoldersOf(MSIHANDLE install) {
    installer::SharedFolders shared;
    const auto add = [](std::vector<std::wstring>& list, const std::wstring& folder) -> Error {
        if (folder.empty()) return {};
        list.push_back(folder);
        auto real = installer::finalPathOf(folder);
        if (!real.ok()) return real.error();
        if (!real.value().empty()) list.push_back(std::move(real).value());
        return {};
    };
    for (auto [name, list] : {std::pair{L"WindowsFolder", &shared.windows},
                              std::pair{L"ProgramFiles64Folder", &shared.themselves},
                              std::pair{L"ProgramFilesFolder", &shared.themselves},
                              std::pair{L"CommonFiles64Folder", &shared.themselves},
                              std::pair{L"CommonFilesFolder", &shared.themselves},
                              std::pair{L"CommonAppDataFolder", &shared.themselves}}) {
        auto folder = qvl_msi::property(install, name);
        if (!folder.ok()) return folder.error();
        if (auto err = add(*list, folder.value())) return err;
    }
    wchar_t profiles[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!::GetProfilesDirectoryW(profiles, &size)) return platform::win::lastError();
    for (auto* list : {&shared.profiles, &shared.themselves}) {
        if (auto err = add(*list, profiles)) return err;
    }
    return shared;
}

// The folder's drive letter and each existing element of its path, by
// itself, and the folder against the folders Windows shares. How many
// elements below the root exist.
Result<std::size_t> checkInstallPath(MSIHANDLE install, const std::wstring& folder) {
    auto device = installer::dosDeviceOf(folder);
    if (!device.ok()) {
        return Error::withMessage("INSTALLFOLDER: cannot read what the drive of \"" + platform::utf16ToUtf8(folder) +
                                      "\" is: " + device.error().message(),
                                  device.error().code());
    }
    if (auto err = installer::checkDriveDevice(folder, device.value())) return err;
    const auto elements = installer::pathElements(folder);
    std::size_t existing = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto seen = installer::observeElement(elements[i]);
        if (!seen.ok()) {
            // Unread, it is not known to be safe.
            return Error::withMessage("INSTALLFOLDER: cannot read \"" + platform::utf16ToUtf8(elements[i]) +
                                          "\": " + seen.error().message(),
                                      seen.error().code());
        }
        if (!seen.value()) break;
        if (auto err = installer::checkPathElement(*seen.value())) return err;
        existing = i;
    }
    auto shared = sharedFoldersOf(install);
    if (!shared.ok()) {
        return Error::withMessage("cannot read where the folders Windows shares are: " + shared.error().message(),
                                  shared.error().code());
    }
    // Each element is where its name says (checkPathElement); the shared
    // folders are also compared where they really are, for a drive letter
    // that stands for one of them.
    if (auto err = installer::checkNotSharedFolder(folder, shared.value())) return err;
    return existing;
}

// The folders this install will make, nearest first: the install folder
// and each parent, as far as they do not exist (none if the folder does);
// an upgrade or repair keeps what the first install made.
Result<std::wstring> createdFolders(MSIHANDLE install, const std::wstring& folder, std::size_t existing) {
    auto remembered = qvl_msi::property(install, L"QvlRememberedCreatedFolders");
    if (!remembered.ok()) return remembered.error();
    const auto kept = installer::createdFoldersOf(remembered.value());
    if (!kept.empty() && installer::sameFolder(kept.front(), folder)) return installer::joinCreatedFolders(kept);
    // The root is never made, and never in the list.
    return installer::joinCreatedFolders(installer::absentAtCheck({folder, existing}));
}

UINT checkInstall(MSIHANDLE install) {
    auto facts = factsOf(install);
    if (!facts.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + facts.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    auto folder = installer::checkInstall(facts.value());
    Error refusal = folder.ok() ? installer::checkInstallDrive(folder.value(), driveTypeOf(folder.value()))
                                : folder.error();
    std::size_t existing = 0;
    if (!refusal && folder.ok()) {
        auto path = checkInstallPath(install, folder.value());
        if (path.ok()) existing = path.value();
        refusal = path.ok() ? checkFolderOwners(install, folder.value()) : path.error();
    }
    if (refusal) {
        qvl_msi::refuse(install, kAction, refusal.message());
        return ERROR_INSTALL_FAILURE;
    }
    auto created = createdFolders(install, folder.value(), existing);
    if (!created.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + created.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    // A directory property ends in a separator.
    for (auto [name, value] : {std::pair{L"INSTALLFOLDER", folder.value() + L"\\"},
                               std::pair{L"QVL_CREATED_FOLDERS", created.value()},
                               std::pair{L"QvlFolderPlan", installer::joinFolderPlan({folder.value(), existing})}}) {
        if (auto err = qvl_msi::setProperty(install, name, value)) {
            qvl_msi::logLine(install, kAction, "failed: " + err.message());
            return ERROR_INSTALL_FAILURE;
        }
    }
    qvl_msi::logLine(install, kAction, "installs into " + platform::utf16ToUtf8(folder.value()));
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckInstall(MSIHANDLE install) { return checkInstall(install); }
