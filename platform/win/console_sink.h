// The console's log sink: one line per message on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/log_sink.h"
#include "platform/win/windows_support.h"

namespace platform::win {

// Writes "<name>.info(<id>): <message>\n" (or ".error") in one write, the
// message's bytes unchanged; an output that takes part of it gets the rest
// in more writes, and one that takes none of the rest fails the line. Lines
// of concurrent calls never interleave. The output is not owned; a write
// that fails (a service has no usable standard output) fails quietly. Close
// does nothing: the sink keeps writing after it.
class ConsoleSink final : public LogSink {
public:
    explicit ConsoleSink(std::string name, HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE));
    ~ConsoleSink() override;
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

    platform::Error Info(std::uint32_t eventId, std::string_view message) override;
    platform::Error Error(std::uint32_t eventId, std::string_view message) override;
    platform::Error Close() override;

private:
    platform::Error writeLine(std::string_view level, std::uint32_t eventId, std::string_view message);

    const std::string name_;
    const HANDLE output_;
    CRITICAL_SECTION writing_;
};

// Writes all of `bytes` to `output`, finishing a write that takes only
// part; `bytes` must fit in one WriteFile call.
[[nodiscard]] platform::Error writeAllTo(HANDLE output, std::string_view bytes);

// The line as the sink writes it.
[[nodiscard]] std::string consoleLine(std::string_view name, std::string_view level, std::uint32_t eventId,
                                      std::string_view message);

}  // namespace platform::win
