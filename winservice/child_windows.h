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
#include "platform/win/unique_handle.h"

namespace platform::win {
class ProcessCommand;
}

namespace winservice {

inline constexpr std::chrono::milliseconds kRestartDelay{20000};

// The marker the daemon finds in its environment.
inline constexpr wchar_t kInceptionEntry[] = L"QVLD_SERVICE_INCEPTION=1";

class cpsvc : public std::enable_shared_from_this<cpsvc> {
public:
    cpsvc(std::wstring daemonPath, std::shared_ptr<platform::LogSink> sink, std::vector<std::wstring> daemonArgs,
          std::chrono::milliseconds delay);

    // (Re)starts the daemon under a fresh context derived from `runCtx` and
    // returns at once; the daemon runs on tasks of the supervisor's own.
    void Run(const platform::Context& runCtx);

    // Waits up to `timeout` until no daemon run is in progress (the current
    // run, if any, has reached its restart scheduling: the daemon has ended
    // and its pipes are closed). True when none is.
    [[nodiscard]] bool waitRunEnded(std::chrono::milliseconds timeout);

    // For a stop, before the sink closes: a daemon that has ended by itself
    // and whose run still relays its last output has its end logged now
    // (the rest of that output is dropped), so the stop does not lose it.
    // Waits up to `timeout` for that; does nothing while the daemon runs.
    void logEndBeforeStop(std::chrono::milliseconds timeout);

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
    // Notes the daemon of the current run (none: its end is logged).
    void watchDaemon(platform::win::UniqueKernelHandle process);

    const std::wstring exe;
    const std::vector<std::wstring> args;
    const std::shared_ptr<platform::LogSink> log;
    const std::chrono::milliseconds restartDelay;

    std::mutex mtx;
    platform::Context runCtx = platform::Context::background();
    platform::Context ctx = platform::Context::background();
    platform::CancelFunc cfunc;

    // Runs prepared but not yet at their restart scheduling, and the
    // current run's daemon from its start until its end is logged.
    std::mutex runsMutex;
    std::condition_variable runsChanged;
    std::size_t activeRuns = 0;
    platform::win::UniqueKernelHandle daemon;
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
