#include "installer/actions/shutdown_privilege.h"

#include <utility>

#include "platform/win/system_error.h"

namespace installer {

platform::Result<ScopedShutdownPrivilege> ScopedShutdownPrivilege::enable() {
    ScopedShutdownPrivilege scope;
    constexpr DWORD kAccess = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    if (!::OpenThreadToken(::GetCurrentThread(), kAccess, TRUE, scope.token_.put())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_NO_TOKEN) return platform::win::systemError(error);
        if (!::OpenProcessToken(::GetCurrentProcess(), kAccess, scope.token_.put())) {
            return platform::win::lastError();
        }
    }
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &wanted.Privileges[0].Luid)) {
        return platform::win::lastError();
    }
    DWORD size = sizeof(scope.previous_);
    // Succeeds also when the token has no such privilege, and then says so
    // in the last error.
    if (!::AdjustTokenPrivileges(scope.token_.get(), FALSE, &wanted, sizeof(scope.previous_), &scope.previous_,
                                 &size)) {
        return platform::win::lastError();
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_ALL_ASSIGNED) return scope;
    if (error != ERROR_SUCCESS) return platform::win::systemError(error);
    scope.state_ = ShutdownPrivilege::enabled;
    // The previous state lists only what changed: nothing, if it was
    // enabled already.
    scope.restore_ = scope.previous_.PrivilegeCount > 0;
    return scope;
}

ScopedShutdownPrivilege::ScopedShutdownPrivilege(ScopedShutdownPrivilege&& other) noexcept
    : token_(std::move(other.token_)),
      previous_(other.previous_),
      restore_(std::exchange(other.restore_, false)),
      state_(other.state_) {}

ScopedShutdownPrivilege::~ScopedShutdownPrivilege() {
    // Nothing to report it to; the token goes back as it was where it can.
    if (restore_) (void)::AdjustTokenPrivileges(token_.get(), FALSE, &previous_, 0, nullptr, nullptr);
}

}  // namespace installer
