#include "platform/core/service_console_events.h"

namespace platform {

// A service ends only by the service manager's requests. An interrupt is
// swallowed. For close, log-off and shutdown a handler that returns TRUE
// stops the other handlers and the system then terminates the process,
// while the default handler that the system gives a console program run as
// a service does not end it on log-off or shutdown (HandlerRoutine and
// SetConsoleCtrlHandler documentation): so those are passed on.
bool serviceHandlesConsoleEvent(std::uint32_t ctrlType) {
    return ctrlType == console::kCtrlC || ctrlType == console::kCtrlBreak;
}

}  // namespace platform
