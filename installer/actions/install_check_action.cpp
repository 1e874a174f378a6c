// The package's first custom action, CheckInstall: immediate, before the
// launch conditions and long before anything changes, it refuses what the
// package will not install (installer/policy/install_checks.h), checks the
// install folder's path, drive, owner and permissions, and leaves the
// folder normalised in INSTALLFOLDER for CostFinalize to resolve. Each
// refusal is one "refused: " line in the log, and fails the install (1603).
#include "platform/win/windows_support.h"

#include <optional>
#include <string>
#include <vector>

#include <msi.h>

#include "installer/actions/folder_access.h"
#include "installer/actions/msi_support.h"
#include "installer/policy/folder_security.h"
#include "installer/policy/install_checks.h"
#include "installer/policy/install_folder.h"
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

// The install folder and the parents this install will make for it,
// nearest first; an upgrade or repair keeps what the first install made.
Result<std::wstring> createdFolders(MSIHANDLE install, const std::wstring& folder) {
    auto remembered = qvl_msi::property(install, L"QvlRememberedCreatedFolders");
    if (!remembered.ok()) return remembered.error();
    const auto kept = installer::createdFoldersOf(remembered.value());
    if (!kept.empty() && installer::sameFolder(kept.front(), folder)) return installer::joinCreatedFolders(kept);
    std::vector<std::wstring> made{folder};
    for (auto& parent : installer::parentFolders(folder)) {
        if (::GetFileAttributesW(parent.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        made.push_back(std::move(parent));
    }
    // The root is never made, and never in the list.
    if (made.size() > 1 && made.back().size() <= 3) made.pop_back();
    return installer::joinCreatedFolders(made);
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
    if (!refusal && folder.ok()) refusal = checkFolderOwners(install, folder.value());
    if (refusal) {
        qvl_msi::refuse(install, kAction, refusal.message());
        return ERROR_INSTALL_FAILURE;
    }
    auto created = createdFolders(install, folder.value());
    if (!created.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + created.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    // A directory property ends in a separator.
    for (auto [name, value] : {std::pair{L"INSTALLFOLDER", folder.value() + L"\\"},
                               std::pair{L"QVL_CREATED_FOLDERS", created.value()}}) {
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
