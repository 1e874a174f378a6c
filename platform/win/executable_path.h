// The full path of the running executable.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/error.h"

namespace platform::win {

// As the system reports it (GetModuleFileNameW), links not resolved; paths
// longer than MAX_PATH included: the buffer, first `initialCapacity` units,
// grows until the path fits.
[[nodiscard]] Result<std::wstring> currentExecutablePath(std::size_t initialCapacity = 260);

}  // namespace platform::win
