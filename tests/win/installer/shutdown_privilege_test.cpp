// The shutdown privilege the package's action enables to set a reboot
// recovery action (installer/actions/shutdown_privilege.h), on the tokens
// Wine gives: enabled for the scope and put back as it was, and reported
// as not held by a token without it. (Wine's service manager takes any
// recovery actions without looking at the privilege, and keeps none: what
// Windows refuses is decided and tested in tests/installer.)
#include <gtest/gtest.h>

#include <vector>

#include "installer/actions/shutdown_privilege.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace {

using installer::ScopedShutdownPrivilege;
using installer::ShutdownPrivilege;
using platform::win::UniqueKernelHandle;

LUID shutdownLuid() {
    LUID luid{};
    EXPECT_TRUE(::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &luid));
    return luid;
}

UniqueKernelHandle processToken() {
    UniqueKernelHandle token;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()));
    return token;
}

// The privilege's attributes in `token`; nullopt if the token lacks it.
std::optional<DWORD> attributesIn(HANDLE token) {
    DWORD size = 0;
    (void)::GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) return std::nullopt;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    const LUID luid = shutdownLuid();
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const auto& p = privileges->Privileges[i];
        if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) return p.Attributes;
    }
    return std::nullopt;
}

void setEnabled(HANDLE token, bool enabled) {
    TOKEN_PRIVILEGES change{};
    change.PrivilegeCount = 1;
    change.Privileges[0].Luid = shutdownLuid();
    change.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
    ASSERT_TRUE(::AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr));
}

bool enabledIn(HANDLE token) {
    const auto attributes = attributesIn(token);
    return attributes && (*attributes & SE_PRIVILEGE_ENABLED) != 0;
}

// Held but disabled, as a held privilege starts: enabled for the scope,
// disabled again after it; one enabled already stays so.
TEST(ShutdownPrivilege, EnabledForTheScopeAndPutBack) {
    const auto token = processToken();
    ASSERT_TRUE(attributesIn(token.get())) << "this token does not hold the shutdown privilege";
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "enabled before" : "disabled before");
        setEnabled(token.get(), before);
        {
            auto scope = ScopedShutdownPrivilege::enable();
            ASSERT_TRUE(scope.ok()) << scope.error().message();
            EXPECT_EQ(scope.value().state(), ShutdownPrivilege::enabled);
            EXPECT_TRUE(enabledIn(token.get()));
        }
        EXPECT_EQ(enabledIn(token.get()), before);
    }
    setEnabled(token.get(), false);
}

// A thread that impersonates a token without the privilege is told so,
// and its token is left unchanged.
TEST(ShutdownPrivilege, NotHeldByATokenWithoutIt) {
    const auto token = processToken();
    UniqueKernelHandle primary;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, primary.put()));
    LUID_AND_ATTRIBUTES removed{shutdownLuid(), 0};
    UniqueKernelHandle restricted;
    ASSERT_TRUE(::CreateRestrictedToken(primary.get(), 0, 0, nullptr, 1, &removed, 0, nullptr, restricted.put()));
    if (attributesIn(restricted.get())) GTEST_SKIP() << "this system keeps the privilege in a restricted token";
    UniqueKernelHandle impersonation;
    ASSERT_TRUE(::DuplicateTokenEx(restricted.get(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES,
                                   nullptr, SecurityImpersonation, TokenImpersonation, impersonation.put()));
    ASSERT_TRUE(::SetThreadToken(nullptr, impersonation.get()));
    {
        auto scope = ScopedShutdownPrivilege::enable();
        ASSERT_TRUE(scope.ok()) << scope.error().message();
        EXPECT_EQ(scope.value().state(), ShutdownPrivilege::notHeld);
    }
    EXPECT_FALSE(attributesIn(impersonation.get()));
    ASSERT_TRUE(::RevertToSelf());
}

}  // namespace
