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
    closing_ = true;
    // Close never waits for a report in progress: a stop closes the sink
    // before it ends the daemon, and an event log call may hang. That
    // report sees `closing_` and closes the source when it returns.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return platform::Error::withMessage("a report is still in progress; it closes the event source when it returns");
    }
    return deregister();
}

platform::Error EventLogSink::deregister() {
    if (!source_) return {};
    if (!QVL_FAULT_POINT(FaultSite::EventLogClose, FALSE, ::DeregisterEventSource(source_.release()))) {
        return lastError();
    }
    return {};
}

platform::Error EventLogSink::report(WORD type, std::uint32_t eventId, std::string_view message) {
    // Converted before taking the lock: other reports need not wait for it.
    if (closing_) return platform::Error::withMessage("event log sink is closed");
    const auto pieces = eventMessagePieces(message);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_ || closing_) {
        (void)deregister();  // what this report is told is that the sink is closed
        return platform::Error::withMessage("event log sink is closed");
    }
    platform::Error failed;
    for (const std::wstring& piece : pieces) {
        const wchar_t* strings[] = {piece.c_str()};
        if (!QVL_FAULT_POINT(FaultSite::EventLogReport, FALSE,
                             ::ReportEventW(source_.get(), type, 0, eventId, nullptr, 1, 0, strings, nullptr))) {
            failed = lastError();
            break;
        }
    }
    // A Close that gave up waiting for this report left the source to it.
    if (closing_) (void)deregister();  // no one is left to be told of its failure
    return failed;
}

Result<std::shared_ptr<EventLogSink>> openEventLogSink(std::wstring_view source) {
    const std::wstring name(source);
    UniqueEventSource handle(
        QVL_FAULT_POINT(FaultSite::EventLogOpen, nullptr, ::RegisterEventSourceW(nullptr, name.c_str())));
    if (!handle) return lastError();
    return std::make_shared<EventLogSink>(std::move(handle));
}

}  // namespace platform::win
