// What passes between a service runner and the service handler.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/channel.h"

namespace platform {

// Windows service state and control codes, spelled out so this header needs
// no <windows.h>.
namespace svc {
inline constexpr std::uint32_t kStopped = 1;       // SERVICE_STOPPED
inline constexpr std::uint32_t kStartPending = 2;  // SERVICE_START_PENDING
inline constexpr std::uint32_t kStopPending = 3;   // SERVICE_STOP_PENDING
inline constexpr std::uint32_t kRunning = 4;       // SERVICE_RUNNING

inline constexpr std::uint32_t kAcceptStop = 0x1;      // SERVICE_ACCEPT_STOP
inline constexpr std::uint32_t kAcceptShutdown = 0x4;  // SERVICE_ACCEPT_SHUTDOWN

inline constexpr std::uint32_t kControlStop = 1;         // SERVICE_CONTROL_STOP
inline constexpr std::uint32_t kControlInterrogate = 4;  // SERVICE_CONTROL_INTERROGATE
inline constexpr std::uint32_t kControlShutdown = 5;     // SERVICE_CONTROL_SHUTDOWN

inline constexpr std::uint32_t kErrorServiceSpecific = 1066;  // ERROR_SERVICE_SPECIFIC_ERROR
}  // namespace svc

struct StatusReport {
    std::uint32_t state = svc::kStopped;
    std::uint32_t acceptedControls = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
    std::uint32_t processId = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;

    friend bool operator==(const StatusReport&, const StatusReport&) = default;
};

struct ControlRequest {
    std::uint32_t command = 0;
    StatusReport currentStatus;
    // Carried for completeness; the handler does not use them.
    std::uint32_t eventType = 0;
    std::uintptr_t eventData = 0;
    std::uintptr_t context = 0;
};

struct ExecuteResult {
    bool serviceSpecific = false;
    std::uint32_t exitCode = 0;

    friend bool operator==(const ExecuteResult&, const ExecuteResult&) = default;
};

class ServiceHandler {
public:
    virtual ~ServiceHandler() = default;
    // Runs the service until a stop or shutdown request. Every report waits
    // until the runner has taken it.
    virtual ExecuteResult Execute(const std::vector<std::wstring>& args, Channel<ControlRequest>& requests,
                                  Channel<StatusReport>& changes) = 0;
};

}  // namespace platform
