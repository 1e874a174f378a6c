// The service's log sink: events in the Application event log.
#pragma once

#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/log_sink.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace platform::win {

// Reports each message as an information or error event with one insertion
// string, the message read as UTF-8. A message too long for one insertion
// string goes out as consecutive events of the same id and level; a NUL in
// it shows as U+FFFD. After Close nothing more is written, and reports that
// race with Close never use the closed handle. Close does not wait for a
// report in progress (an event log call may hang): that report closes the
// source when it returns.
class EventLogSink final : public LogSink {
public:
    explicit EventLogSink(UniqueEventSource source);

    platform::Error Info(std::uint32_t eventId, std::string_view message) override;
    platform::Error Error(std::uint32_t eventId, std::string_view message) override;
    platform::Error Close() override;

private:
    platform::Error report(WORD type, std::uint32_t eventId, std::string_view message);

    [[nodiscard]] platform::Error deregister();

    // Guards the handle and keeps the pieces of one message together.
    std::mutex mutex_;
    // Set by Close: no report starts after it, and whoever holds the lock
    // next closes the source.
    std::atomic<bool> closing_{false};
    UniqueEventSource source_;
};

// Opens the registered event source `source` on the local machine.
[[nodiscard]] Result<std::shared_ptr<EventLogSink>> openEventLogSink(std::wstring_view source);

}  // namespace platform::win
