/*
 * Looks for a reboot among the recovery actions and refuses them if the process lacks the
 * privilege that a reboot needs.
 */
#include "installer/policy/recovery_privilege.h"

#include <algorithm>

namespace installer {

bool needsShutdownPrivilege(const Recovery& recovery) {
    return std::any_of(recovery.actions.begin(), recovery.actions.end(),
                       [](const FailureAction& action) { return action.type == FailureActionType::reboot; });
}

Error checkShutdownPrivilege(const Recovery& recovery, ShutdownPrivilege privilege) {
    // The privilege counts only when there is a reboot action, so restarts alone pass without it.
    if (!needsShutdownPrivilege(recovery) || privilege == ShutdownPrivilege::enabled) return {};
    return Error::withMessage(
        "recovery actions: the service restarts the computer after a failure, which only a process holding the "
        "shutdown privilege (SeShutdownPrivilege) may set, and this one does not hold it: run the install as the "
        "system (as Windows Installer does), or give SERVICE_RECOVERY");
}

}  // namespace installer
