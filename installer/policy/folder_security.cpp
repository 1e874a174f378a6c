/*
 * Judges a folder by its owner first, then by its access list, and stops at the first reason to
 * refuse; an empty error means nothing stood against it. The folder's role picks which rights
 * count as harmful, and allow entries for untrusted accounts are tested against that set bit by
 * bit. Nothing is read from the system here, so the verdict is only as good as the owner and
 * entries the caller filled in.
 */
#include "installer/policy/folder_security.h"

#include <algorithm>

#include "platform/core/utf.h"

namespace installer {

using platform::utf16ToUtf8;

namespace {

// winnt.h's values, which this file may not include.
constexpr std::uint32_t kAddFile = 0x0002;          // FILE_ADD_FILE / FILE_WRITE_DATA
constexpr std::uint32_t kAddSubdirectory = 0x0004;  // FILE_ADD_SUBDIRECTORY / FILE_APPEND_DATA
constexpr std::uint32_t kWriteEa = 0x0010;          // FILE_WRITE_EA
constexpr std::uint32_t kDeleteChild = 0x0040;      // FILE_DELETE_CHILD
constexpr std::uint32_t kDelete = 0x00010000;       // DELETE
constexpr std::uint32_t kWriteDac = 0x00040000;     // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000;   // WRITE_OWNER
constexpr std::uint32_t kGenericAll = 0x10000000;   // GENERIC_ALL
constexpr std::uint32_t kGenericWrite = 0x40000000; // GENERIC_WRITE: FILE_GENERIC_WRITE for files

bool trusted(Trustee trustee) {
    return trustee == Trustee::system || trustee == Trustee::administrators || trustee == Trustee::trustedInstaller;
}

std::uint32_t harmfulRights(FolderRole role) {
    switch (role) {
        case FolderRole::installFolder:
            return kAddFile | kAddSubdirectory | kWriteEa | kDeleteChild | kDelete | kWriteDac | kWriteOwner |
                   kGenericAll | kGenericWrite;
        // GENERIC_WRITE is left out on purpose of this set: for files it maps to adding and
        // writing, but to neither deletion nor a change of permissions or owner.
        case FolderRole::parent: return kDeleteChild | kDelete | kWriteDac | kWriteOwner | kGenericAll;
        case FolderRole::driveRoot: return kDeleteChild | kWriteDac | kWriteOwner | kGenericAll;
    }
    return 0;
}

Error refused(const FolderSecurity& folder, const std::string& why) {
    return Error::withMessage("INSTALLFOLDER: \"" + utf16ToUtf8(folder.path) + "\" " + why +
                              "; make it an administrator's (owner and permissions) or choose another folder");
}

}  // namespace

Error checkFolderSecurity(const FolderSecurity& folder, FolderRole role) {
    if (!trusted(folder.owner)) {
        return refused(folder, "is owned by an account other than SYSTEM, Administrators or TrustedInstaller");
    }
    // TrustedInstaller has passed the owner check above, so as a parent its folder is accepted and
    // only as the install folder is it refused. Inherited entries must not count: a new folder
    // below a shared one carries them too.
    if (role == FolderRole::installFolder) {
        const bool sharedWithApps = std::any_of(folder.entries.begin(), folder.entries.end(), [](const AccessEntry& e) {
            return e.allow && !e.inherited && e.trustee == Trustee::allApplicationPackages;
        });
        if (folder.owner == Trustee::trustedInstaller || sharedWithApps) {
            return Error::withMessage("INSTALLFOLDER: \"" + utf16ToUtf8(folder.path) +
                                      "\" is a folder Windows keeps for everyone (owned by TrustedInstaller or "
                                      "shared with ALL APPLICATION PACKAGES); the package's permissions would "
                                      "replace its own: give a folder of its own below it");
        }
    }
    // Must come before the loop: a missing list has no entries to find fault with and would pass.
    // A list that is present but empty does pass, as it grants nothing to anyone.
    if (!folder.hasAccessList) return refused(folder, "has no access list, which lets everyone change it");
    const std::uint32_t harmful = harmfulRights(role);
    for (const AccessEntry& entry : folder.entries) {
        // CREATOR OWNER stands for the owner of what is made below, and
        // OWNER RIGHTS for the owner, which is trusted here.
        if (!entry.allow || entry.inheritOnly || trusted(entry.trustee) || entry.trustee == Trustee::creatorOwner ||
            entry.trustee == Trustee::ownerRights) {
            continue;
        }
        // One shared bit is enough. For example, the usual modify mask 0x001301BF holds DELETE
        // (0x00010000) but not FILE_DELETE_CHILD, WRITE_DAC or WRITE_OWNER, so it is refused on a
        // parent and accepted on a drive's root.
        if ((entry.mask & harmful) != 0) {
            return refused(folder, role == FolderRole::installFolder
                                       ? "lets another account write to it, delete it or change its permissions"
                                       : "lets another account delete, rename or re-permission what is in it");
        }
    }
    return {};
}

}  // namespace installer
