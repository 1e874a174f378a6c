/*
 * Keeps logged messages in memory so that a test can wait for them and read them back. Info and
 * Error append under one mutex and wake the waiters; the waits and getters take the same mutex,
 * and the getters hand out copies. The matchers at the end build predicates for count and
 * waitForCount.
 */
#include "tests/win/support/recording_sink.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "winservice/host_texts.h"

namespace qvl_test {

platform::Error RecordingSink::Info(std::uint32_t eventId, std::string_view message) {
    // The sleep comes before the mutex is taken, so a slow Info holds up its caller but not the
    // readers.
    if (infoDelay_.count() > 0) std::this_thread::sleep_for(infoDelay_);
    record({false, eventId, std::string(message)});
    return {};
}

platform::Error RecordingSink::Error(std::uint32_t eventId, std::string_view message) {
    {
        // The time goes in before the event does, so a test that has waited for the error event
        // finds its time already in errorTimes().
        const std::lock_guard<std::mutex> lock(mutex_);
        errorTimes_.push_back(std::chrono::system_clock::now());
    }
    record({true, eventId, std::string(message)});
    return {};
}

std::vector<std::chrono::system_clock::time_point> RecordingSink::errorTimes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return errorTimes_;
}

void RecordingSink::record(LoggedEvent event) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

std::vector<LoggedEvent> RecordingSink::events() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::size_t RecordingSink::count(const Predicate& match) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), match));
}

bool RecordingSink::waitForCount(const Predicate& match, std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tried before the first wait, so events recorded earlier count and an n of 0
    // returns at once. It runs with the mutex held, so `match` must not call this sink.
    return changed_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), match)) >= n;
    });
}

bool RecordingSink::waitUntil(const EventsPredicate& done, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

std::vector<std::string> RecordingSink::outputLines() const {
    std::vector<std::string> lines;
    for (const auto& e : events()) {
        if (!e.error && e.id == winservice::event_id::kDaemonOutput) lines.push_back(e.text);
    }
    return lines;
}

RecordingSink::Predicate outputLine(std::string text) {
    return [text = std::move(text)](const LoggedEvent& e) {
        return !e.error && e.id == winservice::event_id::kDaemonOutput && e.text == text;
    };
}

RecordingSink::Predicate outputStartingWith(std::string prefix) {
    return [prefix = std::move(prefix)](const LoggedEvent& e) {
        // Searching back from position 0 tries that place alone, so this tests the start: "ab"
        // matches "abc" but not "cab".
        return !e.error && e.id == winservice::event_id::kDaemonOutput && e.text.rfind(prefix, 0) == 0;
    };
}

RecordingSink::Predicate errorEvent(std::uint32_t id, std::string text) {
    return [id, text = std::move(text)](const LoggedEvent& e) { return e.error && e.id == id && e.text == text; };
}

RecordingSink::Predicate anyError() {
    return [](const LoggedEvent& e) { return e.error; };
}

}  // namespace qvl_test
