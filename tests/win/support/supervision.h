// The daemon's supervisor under a service-lifetime context of its own,
// logging to a recording sink, as the service handler runs it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "tests/win/support/patience.h"
#include "tests/win/support/recording_sink.h"
#include "winservice/child_windows.h"

namespace qvl_test {

// What the supervisor logs when the daemon at `path` is missing, and how
// its text starts when the file is no program (the system's message
// follows), in the host's own words.
[[nodiscard]] std::string missingDaemonText(const std::wstring& path);
[[nodiscard]] std::string unstartableDaemonPrefix(const std::wstring& path);

// Stopped at the end of the scope.
class Supervision {
public:
    // The supervisor logs to sink(), or to `logTo` if one is given.
    Supervision(std::wstring exe, std::vector<std::wstring> args,
                std::chrono::milliseconds restartDelay = kNoRestart,
                std::shared_ptr<platform::LogSink> logTo = nullptr);
    ~Supervision();
    Supervision(const Supervision&) = delete;
    Supervision& operator=(const Supervision&) = delete;

    void start() { supervisor_->Run(context_); }
    // Cancels the service-lifetime context; true if the run then ended
    // within `timeout`.
    [[nodiscard]] bool stop(std::chrono::milliseconds timeout = kPatience);
    // A daemon run is in progress.
    [[nodiscard]] bool running() { return !supervisor_->waitRunEnded(std::chrono::milliseconds(0)); }

    [[nodiscard]] RecordingSink& sink() { return *sink_; }
    [[nodiscard]] winservice::cpsvc& supervisor() { return *supervisor_; }
    [[nodiscard]] const platform::Context& context() const { return context_; }

private:
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    platform::Context context_ = platform::Context::background();
    platform::CancelFunc cancel_;
    std::shared_ptr<winservice::cpsvc> supervisor_;
};

}  // namespace qvl_test
