#include "platform/win/console_sink.h"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/write_all.h"
#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

std::string consoleLine(std::string_view name, std::string_view level, std::uint32_t eventId,
                        std::string_view message) {
    std::string line;
    line.reserve(name.size() + level.size() + message.size() + 20);
    line.append(name).append(".").append(level).append("(").append(std::to_string(eventId)).append("): ");
    line.append(message).append("\n");
    return line;
}

ConsoleSink::ConsoleSink(std::string name, HANDLE output) : name_(std::move(name)), output_(output) {}

platform::Error ConsoleSink::Info(std::uint32_t eventId, std::string_view message) {
    return writeLine("info", eventId, message);
}

platform::Error ConsoleSink::Error(std::uint32_t eventId, std::string_view message) {
    return writeLine("error", eventId, message);
}

platform::Error ConsoleSink::Close() { return {}; }

platform::Error writeAllTo(HANDLE output, std::string_view bytes) {
    DWORD failure = 0;
    const WriteEnd end = writeAll(bytes, [&](std::string_view rest) -> std::optional<std::size_t> {
        DWORD written = 0;
        if (!QVL_FAULT_POINT(FaultSite::ConsoleWrite, FALSE,
                             ::WriteFile(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr))) {
            failure = ::GetLastError();
            return std::nullopt;
        }
        return written;
    });
    // A write may take fewer bytes than it was given (a non-blocking pipe
    // that is full); the rest is written on, and bytes cut short are a
    // failure, not a success.
    if (end == WriteEnd::Failed) return systemError(failure);
    if (end == WriteEnd::Stalled) return systemError(ERROR_WRITE_FAULT);
    return {};
}

platform::Error ConsoleSink::writeLine(std::string_view level, std::uint32_t eventId, std::string_view message) {
    if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) {
        return systemError(ERROR_INVALID_HANDLE);
    }
    const std::string line = consoleLine(name_, level, eventId, message);
    if (line.size() > std::numeric_limits<DWORD>::max()) return systemError(ERROR_INVALID_PARAMETER);
    // Held across the writes: should the system split a large write, the
    // parts of two lines still never mix.
    std::lock_guard<std::mutex> lock(writeMutex_);
    return writeAllTo(output_, line);
    return {};
}

}  // namespace platform::win
