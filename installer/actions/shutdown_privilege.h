// The shutdown privilege enabled for a scope, in the token the calling
// thread acts with (its impersonation token, else the process's), and put
// back as it was when the scope ends: the custom action server runs more
// actions after this one.
#pragma once

#include "installer/policy/recovery_privilege.h"
#include "platform/core/error.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace installer {

class ScopedShutdownPrivilege {
public:
    // Enables it; `state()` says whether it could be (not held: the token
    // has no such privilege).
    [[nodiscard]] static platform::Result<ScopedShutdownPrivilege> enable();
    ScopedShutdownPrivilege(ScopedShutdownPrivilege&& other) noexcept;
    ScopedShutdownPrivilege& operator=(ScopedShutdownPrivilege&&) = delete;
    ScopedShutdownPrivilege(const ScopedShutdownPrivilege&) = delete;
    ScopedShutdownPrivilege& operator=(const ScopedShutdownPrivilege&) = delete;
    ~ScopedShutdownPrivilege();

    [[nodiscard]] ShutdownPrivilege state() const noexcept { return state_; }

private:
    ScopedShutdownPrivilege() = default;

    platform::win::UniqueKernelHandle token_;
    TOKEN_PRIVILEGES previous_{};
    bool restore_ = false;
    ShutdownPrivilege state_ = ShutdownPrivilege::notHeld;
};

}  // namespace installer
