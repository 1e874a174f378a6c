/*
 * Reads a folder's owner and access list from Windows and reduces them to a FolderSecurity. Each
 * SID becomes a Trustee through a fixed table, and each access entry becomes an allow or deny
 * record, in the list's order. A SID outside the table comes out as other, a missing folder as an
 * empty optional, and a failed read as an error.
 */
#include "installer/actions/folder_access.h"

#include <array>

#include "installer/actions/local_memory.h"
#include "platform/win/system_error.h"
#include "platform/win/windows_support.h"

#include <aclapi.h>
#include <sddl.h>

namespace installer {

namespace {

struct KnownSid {
    const wchar_t* text;
    Trustee trustee;
};
constexpr std::array kKnownSids{
    KnownSid{L"S-1-5-18", Trustee::system},
    KnownSid{L"S-1-5-32-544", Trustee::administrators},
    KnownSid{L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", Trustee::trustedInstaller},
    KnownSid{L"S-1-3-0", Trustee::creatorOwner},
    KnownSid{L"S-1-3-4", Trustee::ownerRights},
    KnownSid{L"S-1-15-2-1", Trustee::allApplicationPackages},
};

// Compares SIDs in binary form, converting each row's text on every call; a SID matching no row,
// such as an ordinary user's, is other.
Trustee trusteeOf(PSID sid) {
    for (const KnownSid& known : kKnownSids) {
        UniqueLocalMemory knownSid;
        if (!::ConvertStringSidToSidW(known.text, reinterpret_cast<PSID*>(knownSid.put()))) continue;
        if (::EqualSid(sid, knownSid.get())) return known.trustee;
    }
    return Trustee::other;
}

}  // namespace

Result<std::optional<FolderSecurity>> readFolderSecurity(const std::wstring& folder) {
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<FolderSecurity>{};
        return platform::win::systemError(error);
    }
    // Both pointers will point into the descriptor's memory, so it has to live until the loop
    // below is done.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    UniqueLocalMemory descriptor;
    const DWORD status = ::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                                 nullptr, &dacl, nullptr,
                                                 reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()));
    if (status != ERROR_SUCCESS) return platform::win::systemError(status);
    FolderSecurity security;
    security.path = folder;
    security.owner = owner != nullptr ? trusteeOf(owner) : Trustee::other;
    // A null list grants everyone full access, an empty one grants nobody anything; both leave
    // entries empty, so this flag tells them apart.
    security.hasAccessList = dacl != nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return platform::win::lastError();
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // An inherit-only entry does not apply to the folder itself, only to what is made in it,
        // so it is kept but marked.
        const bool inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        const bool inherited = (header->AceFlags & INHERITED_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            // SidStart is just the first DWORD of a SID of variable length, hence its address is
            // passed.
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            security.entries.push_back(
                {true, trusteeOf(&allowed->SidStart), allowed->Mask, inheritOnly, inherited});
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
            security.entries.push_back({false, trusteeOf(&denied->SidStart), denied->Mask, inheritOnly, inherited});
        } else {
            // An entry of a kind this rule does not read (object or
            // callback entries) might allow anything.
            security.entries.push_back({true, Trustee::other, 0xFFFFFFFF, inheritOnly, inherited});
        }
    }
    return std::optional<FolderSecurity>{std::move(security)};
}

}  // namespace installer
