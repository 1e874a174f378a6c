// Keeps the gateway daemon running as a child process: starts it, relays
// its output line by line, logs how each run ended and starts it again
// after a fixed delay until the service-lifetime context is done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/log_sink.h"

namespace platform::win {
class ProcessCommand;
}

namespace winservice {

inline constexpr std::chrono::milliseconds kRestartDelay{20000};

// The marker the daemon finds in its environment.
inline constexpr wchar_t kInceptionEntry[] = L"QVLD_SERVICE_INCEPTION=1";

class cpsvc : public std::enable_shared_from_this<cpsvc> {
public:
    cpsvc(std::wstring exe, std::shared_ptr<platform::LogSink> log, std::vector<std::wstring> args,
          std::chrono::milliseconds restartDelay);

    // (Re)starts the daemon under a fresh context derived from `runCtx` and
    // returns at once; the daemon runs on tasks of the supervisor's own.
    void Run(const platform::Context& runCtx);

    // Waits up to `timeout` until no daemon run is in progress (the current
    // run, if any, has reached its restart scheduling: the daemon has ended
    // and its pipes are closed). True when none is.
    [[nodiscard]] bool waitRunEnded(std::chrono::milliseconds timeout);

private:
    void run(std::shared_ptr<platform::win::ProcessCommand> cmd, const platform::Context& runContext);
    void runDaemon(platform::win::ProcessCommand& cmd, const platform::Context& runContext);
    // Prepares a run and starts its thread; when the thread cannot start,
    // logs that as the run's end and returns the run's context, for the
    // caller to see that a later try comes.
    [[nodiscard]] std::optional<platform::Context> startRun(const platform::Context& newRunCtx);
    void scheduleRestart(platform::Context runContext);
    void logOutput(std::string_view line);
    void endRun();

    const std::wstring exe_;
    const std::vector<std::wstring> args_;
    const std::shared_ptr<platform::LogSink> log_;
    const std::chrono::milliseconds restartDelay_;

    std::mutex mtx;
    platform::Context runCtx = platform::Context::background();
    platform::Context ctx = platform::Context::background();
    platform::CancelFunc cfunc;

    // Runs prepared but not yet at their restart scheduling.
    std::mutex runsMutex_;
    std::condition_variable runsChanged_;
    std::size_t activeRuns_ = 0;
};

// A supervisor for the daemon at `p`. The restart delay is 20 s; tests may
// shorten it.
[[nodiscard]] std::shared_ptr<cpsvc> newChildProcess(std::wstring p, std::shared_ptr<platform::LogSink> log,
                                                     std::vector<std::wstring> args,
                                                     std::chrono::milliseconds restartDelay = kRestartDelay);

// The daemon's full path: `in` joined to the directory of `myExec`, cleaned
// lexically. Whether the file exists is not checked here.
[[nodiscard]] std::wstring findNeighboringExe(std::wstring_view myExec, std::wstring_view in);

}  // namespace winservice
