#include "platform/win/console_sink.h"

#include <limits>
#include <utility>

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

platform::Error ConsoleSink::writeLine(std::string_view level, std::uint32_t eventId, std::string_view message) {
    if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) {
        return systemError(ERROR_INVALID_HANDLE);
    }
    const std::string line = consoleLine(name_, level, eventId, message);
    if (line.size() > std::numeric_limits<DWORD>::max()) return systemError(ERROR_INVALID_PARAMETER);
    // Held across the write: should the system split a large write, the
    // parts of two lines still never mix.
    std::lock_guard<std::mutex> lock(writeMutex_);
    DWORD written = 0;
    if (!QVL_FAULT_POINT("WriteFile", FALSE,
                         ::WriteFile(output_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))) {
        return lastError();
    }
    return {};
}

}  // namespace platform::win
