// A sink for the supervisor in this process that records what it logs, and
// how many daemons ran at the errors it logged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "platform/core/log_sink.h"
#include "tests/win/support/recording_sink.h"

namespace qvl_test {

// The processes this one has started and that still run, counted through
// a job object this process puts itself in (its children join it): no
// look at other processes, which tests running beside this one start and
// end all the time.
[[nodiscard]] std::size_t runningChildren();

// Forwards to a recording sink; at the chosen errors it first counts the
// running daemons and this process's handles.
class DaemonCountingSink final : public platform::LogSink {
public:
    // Puts this process in the job that counts its children, before the
    // first daemon starts.
    DaemonCountingSink();
    platform::Error Info(std::uint32_t eventId, std::string_view message) override;
    platform::Error Error(std::uint32_t eventId, std::string_view message) override;
    platform::Error Close() override { return {}; }

    [[nodiscard]] qvl_test::RecordingSink& recorded() { return recorded_; }
    struct Counts {
        std::size_t daemons = 0;
        unsigned long handles = 0;
    };
    // Counts at these errors (numbered from 1); with `threads` non-zero,
    // once the process has no more threads than that (the run's own
    // thread, say, with the one before it gone). Set before the first.
    void countAt(std::set<std::size_t> errors, unsigned threads);
    // The counts at that error, if it came.
    [[nodiscard]] std::optional<Counts> countsAtError(std::size_t index) const;
    // Errors so far; read without a lock the run's threads take.
    [[nodiscard]] std::size_t errors() const { return errorsSeen_.load(); }

private:
    qvl_test::RecordingSink recorded_;
    mutable std::mutex mutex_;
    std::size_t errors_ = 0;
    std::atomic<std::size_t> errorsSeen_{0};
    std::set<std::size_t> countAt_{1};
    unsigned threadsWhileCounting_ = 0;
    std::map<std::size_t, Counts> counts_;
};

}  // namespace qvl_test
