// Runs a service handler as a Windows service under the service manager.
#pragma once

#include <string>

#include "platform/core/error.h"
#include "platform/core/service_types.h"

namespace platform::win {

// Connects to the service manager as the dispatcher of the one service
// `name` and runs `handler` when the service starts. Returns once the
// service has stopped; fails when the connection is refused (the process
// was not started by the service manager).
[[nodiscard]] Error runAsService(const std::wstring& name, ServiceHandler& handler);

}  // namespace platform::win
