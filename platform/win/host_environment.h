// The host's own environment, as the daemon's environment starts from it.
#pragma once

#include <string>

#include "platform/core/environment.h"

namespace platform::win {

// Every entry of the process environment block, in order.
[[nodiscard]] EnvironmentEntries hostEnvironment();

// The host's SystemRoot: the variable, or the Windows directory when the
// variable is not set.
[[nodiscard]] std::wstring hostSystemRoot();

// The host's environment with `extra` merged in (see mergeEnvironment), as
// a block for CREATE_UNICODE_ENVIRONMENT.
[[nodiscard]] std::wstring childEnvironmentBlock(const EnvironmentEntries& extra);

}  // namespace platform::win
