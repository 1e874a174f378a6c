// Keeps the gateway daemon running as a child process: starts it, relays
// its output line by line, logs how each run ended and starts it again
// after a fixed delay until the service-lifetime context is done. One
// thread of the supervisor's own does all of it, run after run; the
// daemon's termination is not its job: the run's context ends the daemon
// when it is done (ProcessCommand), so a log call that hangs on this thread
// never keeps a stop from ending the daemon.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/log_sink.h"
#include "platform/win/unique_handle.h"

namespace platform::win {
class ProcessCommand;
}

namespace winservice {

class OutputRelay;

inline constexpr std::chrono::milliseconds kRestartDelay{20000};

// The marker the daemon finds in its environment.
inline constexpr wchar_t kInceptionEntry[] = L"QVLD_SERVICE_INCEPTION=1";

struct SupervisorOptions {
    // Between the end of a run and the next start; tests shorten it.
    std::chrono::milliseconds restartDelay = kRestartDelay;
    // Whether the end of a daemon that a stop terminated is logged: a
    // console shows it, the service's event log does not (a stop is no
    // failure of the daemon's).
    bool logStopsEnd = true;
};

class cpsvc {
public:
    cpsvc(std::wstring daemonPath, std::shared_ptr<platform::LogSink> sink, std::vector<std::wstring> daemonArgs,
          SupervisorOptions options);
    // Cancels the current run and joins the supervision thread.
    ~cpsvc();
    cpsvc(const cpsvc&) = delete;
    cpsvc& operator=(const cpsvc&) = delete;

    // (Re)starts the daemon under a fresh context derived from `runCtx` and
    // returns at once; the supervision thread starts it. The first Run
    // starts that thread: if the system refuses it, no daemon runs and Run
    // says why (a later Run tries again).
    [[nodiscard]] platform::Error Run(const platform::Context& runCtx);

    // A stop's step before the sink closes: a daemon that has ended by
    // itself has the rest of its output dropped and its end logged now,
    // while the sink still takes it; waits up to `timeout` for that. Returns
    // at once otherwise: a daemon that still runs is ended by the
    // cancellation that follows, whatever the supervision thread is doing.
    void logEndBeforeClose(std::chrono::milliseconds timeout);

    // Waits up to `timeout` for the supervision thread to end (it ends once
    // the run's context is done and its run is over) and joins it. False
    // if it still runs (a log call that does not return): it keeps running
    // then, and the supervisor must not be destroyed.
    [[nodiscard]] bool join(std::chrono::milliseconds timeout);

private:
    class Output;

    void supervise();
    void run(platform::win::ProcessCommand& cmd, const platform::Context& serviceContext);
    [[nodiscard]] platform::Error relayToEnd(platform::win::ProcessCommand& cmd, OutputRelay& relay);
    void logOutput(std::string_view line);
    [[nodiscard]] platform::Error startSupervision();

    const std::wstring exe;
    const std::vector<std::wstring> args;
    const std::shared_ptr<platform::LogSink> log;
    const SupervisorOptions options;

    std::mutex mtx;
    platform::Context runCtx = platform::Context::background();
    platform::Context ctx = platform::Context::background();
    platform::CancelFunc cfunc;
    // The one thread that runs the daemon, run after run; joined.
    std::thread supervisor;

    // Beyond those, each for what a user sees, all under mtx:
    // - next: the command Run prepared; Run returns at once (the service
    //   reports running without waiting for the daemon), the thread takes it.
    std::unique_ptr<platform::win::ProcessCommand> next;
    // - supervising: the thread runs and will take `next`; once it has ended
    //   (its runs were stopped) a Run starts it again.
    bool supervising = false;
    // - daemon, cutDrain: the current run's daemon (the command owns it),
    //   from its start until its end is logged. A stop that finds it ended
    //   by itself (its last output still being relayed) sets cutDrain, which
    //   ends that relay, and waits for the end to be logged, so the event log
    //   still records why the daemon ended.
    HANDLE daemon = nullptr;
    platform::win::UniqueKernelHandle cutDrain;
    // - changed: supervising or daemon changed; the stop's bounded waits
    //   wait on it.
    std::condition_variable changed;
};

// A supervisor for the daemon at `p`, started with `args`, logging to `log`.
[[nodiscard]] std::shared_ptr<cpsvc> newChildProcess(std::wstring p, std::shared_ptr<platform::LogSink> log,
                                                     std::vector<std::wstring> args, SupervisorOptions options = {});

// The daemon's full path: `in` joined to the directory of `myExec`, cleaned
// lexically. Whether the file exists is not checked here.
[[nodiscard]] std::wstring findNeighboringExe(std::wstring_view myExec, std::wstring_view in);

}  // namespace winservice
