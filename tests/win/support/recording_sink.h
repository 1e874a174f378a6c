// A log sink that keeps every message, for tests to wait on and inspect.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log_sink.h"
#include "tests/support/patience.h"

namespace qvl_test {

// One message as the host logged it.
struct LoggedEvent {
    bool error = false;
    std::uint32_t id = 0;
    std::string text;
};

// How a failing expectation shows an event: its kind, id and the start of
// its text (a flood's lines are long).
inline void PrintTo(const LoggedEvent& event, std::ostream* os) {
    *os << (event.error ? "error(" : "info(") << event.id << "): " << event.text.substr(0, 200);
}

class RecordingSink final : public platform::LogSink {
public:
    using Predicate = std::function<bool(const LoggedEvent&)>;
    using EventsPredicate = std::function<bool(const std::vector<LoggedEvent>&)>;

    platform::Error Info(std::uint32_t eventId, std::string_view message) override;
    platform::Error Error(std::uint32_t eventId, std::string_view message) override;
    platform::Error Close() override { return {}; }

    // Makes each Info call take this long, as a slow event log would; set
    // before the supervisor starts.
    void setInfoDelay(std::chrono::milliseconds delay) { infoDelay_ = delay; }

    [[nodiscard]] std::vector<LoggedEvent> events() const;
    [[nodiscard]] std::size_t count(const Predicate& match) const;
    // Waits until `n` events match; true if they did in time.
    [[nodiscard]] bool waitForCount(const Predicate& match, std::size_t n,
                                    std::chrono::milliseconds timeout = kPatience) const;
    [[nodiscard]] bool waitFor(const Predicate& match, std::chrono::milliseconds timeout = kPatience) const {
        return waitForCount(match, 1, timeout);
    }
    // Waits until `done` holds for the events so far; true if it did in time.
    [[nodiscard]] bool waitUntil(const EventsPredicate& done, std::chrono::milliseconds timeout) const;
    // The daemon's output lines (information events with id 5), in order.
    [[nodiscard]] std::vector<std::string> outputLines() const;
    // When each error event was recorded, in their order, by the system
    // clock (which process times also come from).
    [[nodiscard]] std::vector<std::chrono::system_clock::time_point> errorTimes() const;

private:
    void record(LoggedEvent event);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<LoggedEvent> events_;
    std::vector<std::chrono::system_clock::time_point> errorTimes_;
    std::chrono::milliseconds infoDelay_{0};
};

// Matchers for the common cases.
[[nodiscard]] RecordingSink::Predicate outputLine(std::string text);
[[nodiscard]] RecordingSink::Predicate outputStartingWith(std::string prefix);
[[nodiscard]] RecordingSink::Predicate errorEvent(std::uint32_t id, std::string text);
[[nodiscard]] RecordingSink::Predicate anyError();

}  // namespace qvl_test
