// The privilege a service's recovery actions need of the process that sets
// them. ChangeServiceConfig2W(SERVICE_CONFIG_FAILURE_ACTIONS) with an
// SC_ACTION_REBOOT action fails with ERROR_ACCESS_DENIED unless the caller
// holds SE_SHUTDOWN_NAME enabled ("SERVICE_FAILURE_ACTIONS structure":
// "If this value is SC_ACTION_REBOOT, the caller must have the
// SE_SHUTDOWN_NAME privilege"; a held privilege is disabled until
// AdjustTokenPrivileges enables it, "Enabling and Disabling Privileges").
// An administrator's reboot action is kept across upgrades, so the action
// that gives it back enables the privilege for that call; the installer's
// deferred actions run as LocalSystem, which holds it.
#pragma once

#include <cstdint>

#include "installer/policy/service_settings.h"
#include "platform/core/error.h"

namespace installer {

using platform::Error;

// Whether setting `recovery` needs the shutdown privilege enabled.
[[nodiscard]] bool needsShutdownPrivilege(const Recovery& recovery);

// The privilege as the process could make it: enabled for the call, or
// not held at all (AdjustTokenPrivileges' ERROR_NOT_ALL_ASSIGNED).
enum class ShutdownPrivilege : std::uint8_t { enabled, notHeld };

// Refuses, naming the setting and what it needs, recovery actions that
// need the privilege where it is not held; nothing otherwise.
[[nodiscard]] Error checkShutdownPrivilege(const Recovery& recovery, ShutdownPrivilege privilege);

}  // namespace installer
