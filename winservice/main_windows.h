// The host's entry: chooses service or console mode, runs the handler and
// ends the process.
#pragma once

#include <string>
#include <vector>

#include "platform/core/error.h"

namespace winservice {

// Ends the process with status 1 after "error: <text>" on standard error.
[[noreturn]] void Exit(const platform::Error& err);

// Runs the host and ends the process; never returns.
[[noreturn]] void Main(const std::wstring& svcName, const std::wstring& executableName,
                       const std::vector<std::wstring>& args);

[[nodiscard]] platform::Error mainrun(const std::wstring& svcName, const std::wstring& exeName,
                                      const std::vector<std::wstring>& args);

// Whether the host runs in a console rather than as a service, or the error
// that keeps it from telling.
[[nodiscard]] platform::Result<bool> isInteractive();

}  // namespace winservice
