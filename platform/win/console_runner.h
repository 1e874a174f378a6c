// Runs a service handler in the foreground of a console: console control
// events (Ctrl+C, Ctrl+Break, closing the window, log-off, shutdown) become
// stop requests.
#pragma once

#include <string>

#include "platform/core/error.h"
#include "platform/core/service_types.h"
#include "platform/win/windows_support.h"

namespace platform::win {

// Calls `handler`'s Execute on the calling thread with the arguments
// {name}. Fails with the system error of a non-zero exit code.
[[nodiscard]] Error runInConsole(const std::wstring& name, ServiceHandler& handler);

// The console control routine runInConsole installs: hands the event to the
// running session without blocking. Exposed so tests can raise an event at
// a chosen moment.
BOOL WINAPI consoleControlRoutine(DWORD ctrlType);

}  // namespace platform::win
