#include "platform/win/owner_only_security.h"

#include <cstddef>
#include <utility>

#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

namespace {

// All a file or pipe has, spelled out: a generic right in an entry is
// mapped only by some of the calls that store a descriptor.
constexpr DWORD kFullAccess = FILE_ALL_ACCESS;

Result<std::vector<unsigned char>> tokenUser() {
    UniqueKernelHandle token;
    if (!QVL_FAULT_POINT(FaultSite::PipeOwnerToken, FALSE,
                         ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))) {
        return lastError();
    }
    DWORD size = 0;
    // Fails by design (no buffer); it only asks the size, and the call below tells.
    (void)::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return lastError();
    return user;
}

Result<std::vector<unsigned char>> localSystemSid() {
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<unsigned char> sid(size);
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size)) return lastError();
    sid.resize(size);
    return sid;
}

}  // namespace

Result<OwnerOnlySecurity> OwnerOnlySecurity::forThisProcess() {
    OwnerOnlySecurity security;
    if (Error e = security.build()) return e;
    return security;
}

OwnerOnlySecurity::OwnerOnlySecurity(OwnerOnlySecurity&& other) noexcept
    : user_(std::move(other.user_)),
      system_(std::move(other.system_)),
      acl_(std::move(other.acl_)),
      descriptor_(other.descriptor_) {
    pointAttributesAtDescriptor();
}

Error OwnerOnlySecurity::build() {
    auto user = tokenUser();
    if (!user.ok()) return user.error();
    user_ = std::move(user).value();
    auto system = localSystemSid();
    if (!system.ok()) return system.error();
    system_ = std::move(system).value();

    PSID const account = reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
    PSID const localSystem = system_.data();
    constexpr std::size_t entryBase = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);  // less the SID's first field
    acl_.resize(sizeof(ACL) + 2 * entryBase + ::GetLengthSid(account) + ::GetLengthSid(localSystem));
    auto* const acl = reinterpret_cast<ACL*>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, kFullAccess, localSystem) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, kFullAccess, account)) {
        return lastError();
    }
    // Protected: nothing is inherited beside these two entries. The owner
    // is the account too, not the token's default owner (Administrators,
    // for an elevated administrator).
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&descriptor_, account, FALSE) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return lastError();
    }
    pointAttributesAtDescriptor();
    return {};
}

void OwnerOnlySecurity::pointAttributesAtDescriptor() noexcept {
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

}  // namespace platform::win
