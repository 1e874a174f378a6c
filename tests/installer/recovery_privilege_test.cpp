/*
 * Runs a table of recovery settings through needsShutdownPrivilege and checkShutdownPrivilege, so
 * that the need for the privilege and the refusal are checked apart. Each row goes to both calls:
 * the first sees the recovery settings alone, the second also the state of the privilege. A
 * refusal is expected where the row needs the privilege and does not hold it.
 */
#include "installer/policy/recovery_privilege.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using installer::FailureAction;
using installer::FailureActionType;
using installer::Recovery;
using installer::ShutdownPrivilege;

// Fixes the reset period and the flag, so that rows built with it differ in their actions alone.
Recovery recoveryOf(std::vector<FailureAction> actions) { return Recovery{std::move(actions), 86400, true}; }

struct PrivilegeCase {
    const char* name;
    Recovery recovery;
    ShutdownPrivilege privilege;
    bool needed;
    // Not the same as needed: with the privilege enabled, a restart after 60000 ms followed by a
    // reboot after 600000 ms has needed true and refused false.
    bool refused;
};

// A reboot anywhere in the list needs the privilege; where it cannot be
// enabled the settings are refused with a line that says so, never left to
// the service manager's access denied.
TEST(RecoveryPrivilege, ARebootNeedsTheShutdownPrivilege) {
    const PrivilegeCase cases[] = {
        {"off", Recovery{}, ShutdownPrivilege::notHeld, false, false},
        {"default restarts", installer::defaultRecovery(), ShutdownPrivilege::notHeld, false, false},
        {"run a command, none",
         recoveryOf({{FailureActionType::runCommand, 1000}, {FailureActionType::none, 0}}), ShutdownPrivilege::notHeld,
         false, false},
        {"reboot first, enabled", recoveryOf({{FailureActionType::reboot, 60'000}}), ShutdownPrivilege::enabled, true,
         false},
        {"reboot last, enabled",
         recoveryOf({{FailureActionType::restart, 60'000}, {FailureActionType::reboot, 600'000}}),
         ShutdownPrivilege::enabled, true, false},
        {"reboot last, not held",
         recoveryOf({{FailureActionType::restart, 60'000}, {FailureActionType::reboot, 600'000}}),
         ShutdownPrivilege::notHeld, true, true},
        {"reboot after a command, not held",
         recoveryOf({{FailureActionType::runCommand, 0}, {FailureActionType::reboot, 0}}), ShutdownPrivilege::notHeld,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installer::needsShutdownPrivilege(c.recovery), c.needed);
        const auto err = installer::checkShutdownPrivilege(c.recovery, c.privilege);
        EXPECT_EQ(static_cast<bool>(err), c.refused);
        if (c.refused) {
            EXPECT_NE(err.message().find("recovery actions: the service restarts the computer"), std::string::npos);
            EXPECT_NE(err.message().find("SeShutdownPrivilege"), std::string::npos);
        }
    }
}

}  // namespace
