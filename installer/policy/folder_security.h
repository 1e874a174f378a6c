// Whether an existing folder on the install path is the machine's: one an
// ordinary user owns, or may write to, could have the service's files
// replaced by that user, and they run as LocalSystem. Decided over the
// folder's owner and access list as the system reports them, so the rule
// needs no system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace installer {

using platform::Error;

// Who an owner or an access entry names, as far as this rule cares.
enum class Trustee : std::uint8_t {
    system,            // S-1-5-18
    administrators,    // S-1-5-32-544
    trustedInstaller,  // S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464
    creatorOwner,      // S-1-3-0: stands for the owner of what is made below
    ownerRights,       // S-1-3-4: what the owner itself may do
    allApplicationPackages,  // S-1-15-2-1: every app container
    other,             // any other account or group
};

struct AccessEntry {
    bool allow = true;
    Trustee trustee = Trustee::other;
    std::uint32_t mask = 0;    // ACCESS_MASK, generic rights unmapped
    bool inheritOnly = false;  // INHERIT_ONLY_ACE: for what is below, not this folder
    bool inherited = false;    // INHERITED_ACE: come from the parent, not set on this folder
};

struct FolderSecurity {
    std::wstring path;
    Trustee owner = Trustee::other;
    bool hasAccessList = true;  // false: a NULL DACL, which lets everyone do everything
    std::vector<AccessEntry> entries;
};

// What the folder is on the install path.
enum class FolderRole : std::uint8_t { installFolder, parent, driveRoot };

// The install folder that exists already, and each existing parent, must
// be owned by SYSTEM, Administrators or TrustedInstaller (an owner may
// always change the access list: MSDN, "Ownership of Securable Objects",
// unless an OWNER RIGHTS entry limits it, which a trusted owner needs no
// check of). No other account may be allowed, by an entry that applies to
// the folder itself:
// - on the install folder: to add files or folders, write extended
//   attributes, delete it or what is in it, or change its permissions or
//   owner (the package's own list replaces the folder's, but not the
//   files a user left in it);
// - on a parent: to delete or rename it or what is in it (DELETE,
//   FILE_DELETE_CHILD) or change its permissions or owner. Creating other
//   folders beside the install folder is harmless, and every system
//   drive's root allows that to Authenticated Users; a root cannot be
//   deleted, so DELETE is not held against one.
// The install folder that exists already is also refused when it is a
// folder Windows keeps for everyone: owned by TrustedInstaller, or given
// ALL APPLICATION PACKAGES by an entry of its own (not inherited), as
// Windows sets up Program Files, ProgramData, Users and their like; the
// package's list would replace theirs.
// Generic rights count as what they map to for files (GENERIC_WRITE
// includes adding files, GENERIC_ALL everything). Deny entries are not
// credited: a refusal too many is safe, a missed writer is not.
[[nodiscard]] Error checkFolderSecurity(const FolderSecurity& folder, FolderRole role);

}  // namespace installer
