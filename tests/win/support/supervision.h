// The daemon's supervisor under a service-lifetime context of its own,
// logging to a recording sink, as the service handler runs it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "tests/support/patience.h"
#include "tests/win/support/recording_sink.h"
#include "tests/win/support/temporary_directory.h"
#include "winservice/child_windows.h"

namespace qvl_test {

// A restart delay no case outlasts: a daemon run that ends is not followed
// by another while the case looks.
inline constexpr std::chrono::seconds kNoRestart{60};
// A restart delay short enough that a case sees several runs quickly.
inline constexpr std::chrono::milliseconds kQuickRestart{200};

// What the supervisor logs when the daemon at `path` is missing, and how
// its text starts when the file is no program (the system's message
// follows), in the host's own words.
[[nodiscard]] std::string missingDaemonText(const std::wstring& path);
[[nodiscard]] std::string unstartableDaemonPrefix(const std::wstring& path);

struct SupervisionOptions {
    // Between the end of a run and the next start; by default longer than
    // a case looks.
    std::chrono::milliseconds restartDelay = kNoRestart;
    // Where the supervisor logs; sink() if none.
    std::shared_ptr<platform::LogSink> logTo = nullptr;
    // Starts the first run at once; else start() does.
    bool started = false;
    // Runs a copy of the fixture daemon in a directory of its own, the
    // script in the file beside it and no arguments, as an installed
    // daemon runs; a copy a case kept from being ended is ended with the
    // supervision.
    bool ownCopy = false;
};

// Stopped at the end of the scope.
class Supervision {
public:
    // Supervises `exe`, started with `arguments`.
    Supervision(std::wstring exe, std::vector<std::wstring> arguments, SupervisionOptions options = {});
    // Supervises the fixture daemon running `script` (see fixture_script.h).
    explicit Supervision(std::string_view script, SupervisionOptions options = {});
    ~Supervision();
    Supervision(const Supervision&) = delete;
    Supervision& operator=(const Supervision&) = delete;

    // Run; false if it refused to start the supervision.
    bool start();
    [[nodiscard]] const platform::Error& startError() const { return startError_; }
    // Stops as the service handler does (its sink aside): an end by itself
    // logged, then the cancellation of the service-lifetime context; true
    // if the supervision thread then ended within `timeout`.
    [[nodiscard]] bool stop(std::chrono::milliseconds timeout = kPatience);
    // A daemon of this supervision (a child of this process, of its image)
    // runs.
    [[nodiscard]] bool running() const;

    [[nodiscard]] RecordingSink& sink() { return *sink_; }
    [[nodiscard]] winservice::cpsvc& supervisor() { return *supervisor_; }
    [[nodiscard]] const platform::Context& context() const { return context_; }
    [[nodiscard]] const std::wstring& daemonPath() const { return exe_; }

private:
    void begin(std::vector<std::wstring> arguments, SupervisionOptions options);

    std::optional<TemporaryDirectory> ownDirectory_;
    std::wstring exe_;
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    platform::Context context_ = platform::Context::background();
    platform::CancelFunc cancel_;
    std::shared_ptr<winservice::cpsvc> supervisor_;
    platform::Error startError_;
};

}  // namespace qvl_test
