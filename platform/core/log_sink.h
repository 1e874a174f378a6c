// Where the host's messages go: the event log as a service, standard output
// in a console.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/error.h"

namespace platform {

// Event ids the host writes.
namespace event_id {
inline constexpr std::uint32_t kServiceExited = 1;
inline constexpr std::uint32_t kNoCurrentExecutable = 2;
inline constexpr std::uint32_t kPipeSetup = 4;
inline constexpr std::uint32_t kDaemonOutput = 5;
}  // namespace event_id

// A sink accepts concurrent calls; each message is one write or report.
// Failures are reported but callers ignore them.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual platform::Error Info(std::uint32_t eventId, std::string_view message) = 0;
    virtual platform::Error Error(std::uint32_t eventId, std::string_view message) = 0;
    virtual platform::Error Close() = 0;
};

}  // namespace platform
