#include "platform/win/event_log_sink.h"

#include <string>
#include <utility>

#include "platform/core/event_message.h"
#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

EventLogSink::EventLogSink(UniqueEventSource source) : source_(std::move(source)) {}

platform::Error EventLogSink::Info(std::uint32_t eventId, std::string_view message) {
    return report(EVENTLOG_INFORMATION_TYPE, eventId, message);
}

platform::Error EventLogSink::Error(std::uint32_t eventId, std::string_view message) {
    return report(EVENTLOG_ERROR_TYPE, eventId, message);
}

platform::Error EventLogSink::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_) return {};
    if (!::DeregisterEventSource(source_.release())) return lastError();
    return {};
}

platform::Error EventLogSink::report(WORD type, std::uint32_t eventId, std::string_view message) {
    // Converted before taking the lock: other reports need not wait for it.
    const auto pieces = eventMessagePieces(message);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_) return platform::Error::withMessage("event log sink is closed");
    for (const std::wstring& piece : pieces) {
        const wchar_t* strings[] = {piece.c_str()};
        if (!QVL_FAULT_POINT("ReportEventW", FALSE,
                             ::ReportEventW(source_.get(), type, 0, eventId, nullptr, 1, 0, strings, nullptr))) {
            return lastError();
        }
    }
    return {};
}

Result<std::shared_ptr<EventLogSink>> openEventLogSink(std::wstring_view source) {
    const std::wstring name(source);
    UniqueEventSource handle(QVL_FAULT_POINT("RegisterEventSourceW", nullptr, ::RegisterEventSourceW(nullptr, name.c_str())));
    if (!handle) return lastError();
    return std::make_shared<EventLogSink>(std::move(handle));
}

}  // namespace platform::win
