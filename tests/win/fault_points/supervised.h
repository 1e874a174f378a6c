// The supervisor in this process, running the fixture daemon from a
// directory of its own with a short restart delay. It records what the
// supervisor logs, and how many daemons ran at the errors it logged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "tests/win/support/temporary_directory.h"
#include "tests/win/support/recording_sink.h"
#include "tests/win/support/supervision.h"
#include "winservice/child_windows.h"

namespace qvl_test {

inline constexpr std::chrono::milliseconds kShortDelay{200};

// The processes this one has started and that still run, counted through
// a job object this process puts itself in (its children join it): no
// look at other processes, which tests running beside this one start and
// end all the time.
[[nodiscard]] std::size_t runningChildren();

// Forwards to a recording sink; at the chosen errors it first counts the
// running daemons and this process's handles.
class DaemonCountingSink final : public platform::LogSink {
public:
    DaemonCountingSink() = default;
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

class Supervised {
public:
    // Starts at once. `script`: the daemon's, one step a line.
    explicit Supervised(const std::string& script, std::chrono::milliseconds restartDelay = kShortDelay);
    // Counting at the errors `counts` asks for (see DaemonCountingSink).
    Supervised(const std::string& script, std::chrono::milliseconds restartDelay,
               const std::function<void(DaemonCountingSink&)>& counts);
    ~Supervised();
    Supervised(const Supervised&) = delete;
    Supervised& operator=(const Supervised&) = delete;

    [[nodiscard]] qvl_test::RecordingSink& events() { return sink_->recorded(); }
    [[nodiscard]] DaemonCountingSink& counting() { return *sink_; }
    [[nodiscard]] std::optional<DaemonCountingSink::Counts> countsAtError(std::size_t index) const {
        return sink_->countsAtError(index);
    }
    [[nodiscard]] std::wstring daemonPath() const { return dir_.file(L"qvl-gatewayd.exe"); }
    [[nodiscard]] std::size_t runningDaemons() const { return runningChildren(); }
    // Ends the service-lifetime context; true if the run then ended in
    // `limit`.
    [[nodiscard]] bool stop(std::chrono::milliseconds limit) { return supervision_.stop(limit); }

private:
    qvl_test::TemporaryDirectory dir_;
    std::shared_ptr<DaemonCountingSink> sink_ = std::make_shared<DaemonCountingSink>();
    qvl_test::Supervision supervision_;
};

}  // namespace qvl_test
