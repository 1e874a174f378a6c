// The sink a service logs to in these tests, in place of the event log: it
// records every message, whether it came before or after Close, and at
// Close whether the daemon still ran, so a test sees the order of a stop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/core/log_sink.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/recording_sink.h"

namespace qvl_test {

class ServiceLogSink final : public platform::LogSink {
public:
    platform::Error Info(std::uint32_t eventId, std::string_view message) override {
        if (infoDelay_.count() > 0) ::Sleep(static_cast<DWORD>(infoDelay_.count()));
        if (hangFrom_ != 0 && ++infoCalls_ >= hangFrom_) {
            ::SetEvent(hung_.get());
            ::WaitForSingleObject(release_.get(), INFINITE);
        }
        return sink(closed_).Info(eventId, message);
    }
    platform::Error Error(std::uint32_t eventId, std::string_view message) override {
        return sink(closed_).Error(eventId, message);
    }
    // Stays this long in Close, then looks whether the daemon still runs:
    // a cancellation that came first would have ended it by then.
    platform::Error Close() override {
        if (daemon_) {
            ::Sleep(static_cast<DWORD>(kCloseHold.count()));
            daemonRanAtClose_ = ::WaitForSingleObject(daemon_.get(), 0) == WAIT_TIMEOUT;
        }
        closed_ = true;
        return {};
    }

    // Each line takes this long, as with a slow event log.
    void setInfoDelay(std::chrono::milliseconds delay) { infoDelay_ = delay; }
    // From its `call`th call on (counted from 1), Info does not return
    // until release(), as with an event log that does not answer.
    void hangFrom(std::size_t call) { hangFrom_ = call; }
    // Whether an Info call hangs, waiting up to `timeout` for one to.
    [[nodiscard]] bool waitHung(std::chrono::milliseconds timeout) const {
        return ::WaitForSingleObject(hung_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    void release() const { ::SetEvent(release_.get()); }
    // The daemon whose state Close notes.
    void watch(platform::win::UniqueKernelHandle daemon) { daemon_ = std::move(daemon); }

    [[nodiscard]] const RecordingSink& beforeClose() const { return before_; }
    [[nodiscard]] const RecordingSink& afterClose() const { return after_; }
    [[nodiscard]] bool closed() const { return closed_; }
    // Empty if no daemon was watched.
    [[nodiscard]] std::optional<bool> daemonRanAtClose() const { return daemonRanAtClose_; }

private:
    static constexpr std::chrono::milliseconds kCloseHold{300};

    RecordingSink& sink(bool closed) { return closed ? after_ : before_; }

    RecordingSink before_;
    RecordingSink after_;
    std::atomic<bool> closed_{false};
    std::chrono::milliseconds infoDelay_{0};
    std::size_t hangFrom_ = 0;
    std::atomic<std::size_t> infoCalls_{0};
    platform::win::UniqueKernelHandle hung_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    platform::win::UniqueKernelHandle release_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    platform::win::UniqueKernelHandle daemon_;
    std::optional<bool> daemonRanAtClose_;
};

}  // namespace qvl_test
