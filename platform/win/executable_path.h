// The full path of the running executable.
#pragma once

#include <string>

#include "platform/core/error.h"

namespace platform::win {

// As the system reports it (GetModuleFileNameW), links not resolved; paths
// longer than MAX_PATH included.
[[nodiscard]] Result<std::wstring> currentExecutablePath();

}  // namespace platform::win
