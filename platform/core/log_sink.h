// Where the host's messages go: the event log as a service, standard output
// in a console.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/error.h"

namespace platform {

// A sink accepts concurrent calls; each message is one write or report.
// Failures are reported but callers drop them, with (void): a sink that
// cannot record a message has nowhere else to say so.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual platform::Error Info(std::uint32_t eventId, std::string_view message) = 0;
    virtual platform::Error Error(std::uint32_t eventId, std::string_view message) = 0;
    virtual platform::Error Close() = 0;
};

}  // namespace platform
