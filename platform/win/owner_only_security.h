// A security descriptor that lets only SYSTEM and this process's own
// account at an object: no entry for Everyone, Anonymous, Authenticated
// Users, Users or Interactive.
#pragma once

#include <vector>

#include "platform/core/error.h"
#include "platform/win/windows_support.h"

namespace platform::win {

class OwnerOnlySecurity {
public:
    // For the account the process runs as (its token's user).
    [[nodiscard]] static Result<OwnerOnlySecurity> forThisProcess();

    // Attributes that carry the descriptor, not inheritable. Valid while
    // this object lives and is not moved.
    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

    OwnerOnlySecurity(OwnerOnlySecurity&& other) noexcept;
    OwnerOnlySecurity& operator=(OwnerOnlySecurity&&) = delete;
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    ~OwnerOnlySecurity() = default;

private:
    OwnerOnlySecurity() = default;
    [[nodiscard]] Error build();
    void pointAttributesAtDescriptor() noexcept;

    // The descriptor points into these: heap blocks a move leaves in place.
    std::vector<unsigned char> user_;    // TOKEN_USER, with the account's SID
    std::vector<unsigned char> system_;  // the SID of LocalSystem
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace platform::win
