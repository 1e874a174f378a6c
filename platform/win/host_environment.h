// The host's own environment, as the daemon's environment starts from it.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/environment.h"

namespace platform::win {

// Every entry of the process environment block, in order.
[[nodiscard]] EnvironmentEntries hostEnvironment();

// The host's SystemRoot: the variable, or the Windows directory when the
// variable is not set.
[[nodiscard]] std::wstring hostSystemRoot();

// Compares variable names as the system's environment lookups do (see
// NameComparison).
[[nodiscard]] int compareNamesAsSystem(std::wstring_view a, std::wstring_view b);

// mergeEnvironment with names compared as the system does.
[[nodiscard]] EnvironmentEntries mergeAsSystem(const EnvironmentEntries& host, const EnvironmentEntries& extra,
                                               std::wstring_view systemRoot);

// The host's environment with `extra` merged in (see mergeAsSystem), as a
// block for CREATE_UNICODE_ENVIRONMENT.
[[nodiscard]] std::wstring childEnvironmentBlock(const EnvironmentEntries& extra);

}  // namespace platform::win
