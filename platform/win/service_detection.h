// Whether this process was started by the service manager.
#pragma once

#include "platform/core/error.h"
#include "platform/core/service_detection.h"

namespace platform::win {

// Under Wine every process, its services.exe included, runs in session 1,
// so there the session condition is left out.
[[nodiscard]] bool runsUnderWine();

// The parent's id and the running processes, from ntdll.
[[nodiscard]] Result<ProcessSnapshot> takeProcessSnapshot();

[[nodiscard]] Result<bool> isUnderServiceManager();

}  // namespace platform::win
