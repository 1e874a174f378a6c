// Keeps the gateway daemon running as a child process: starts it, relays
// its output line by line, logs how each run ended and starts it again
// after a fixed delay until the service-lifetime context is done. One
// thread of the supervisor's own does all of it, run after run.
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
    // starts that thread; if the system refuses it, that is logged as the
    // run's end and no daemon runs until the next Run.
    void Run(const platform::Context& runCtx);

    // A stop's first step, before the sink closes: a daemon that has ended
    // by itself has the rest of its output dropped and its end logged now;
    // one that still runs gets no further line relayed, and is left to the
    // cancellation that follows. Waits up to `timeout` for that.
    void beforeStop(std::chrono::milliseconds timeout);

    // Waits up to `timeout` for the supervision thread to end (it ends once
    // the run's context is done and its daemon is gone) and joins it. False
    // if it still runs: it keeps running then, and the supervisor must not
    // be destroyed.
    [[nodiscard]] bool join(std::chrono::milliseconds timeout);

    // Waits up to `timeout` until no daemon run is prepared or in progress.
    // True when none is.
    [[nodiscard]] bool waitRunEnded(std::chrono::milliseconds timeout);

private:
    class Output;
    enum class StopStep { None, Announced, Heard };

    void supervise();
    void run(platform::win::ProcessCommand& cmd);
    [[nodiscard]] platform::Error relayToEnd(platform::win::ProcessCommand& cmd, OutputRelay& relay,
                                             bool& byStop);
    void logOutput(std::string_view line);
    [[nodiscard]] platform::Error startSupervision();
    void heardStop();

    const std::wstring exe;
    const std::vector<std::wstring> args;
    const std::shared_ptr<platform::LogSink> log;
    const SupervisorOptions options;

    std::mutex mtx;
    platform::Context runCtx = platform::Context::background();
    platform::Context ctx = platform::Context::background();
    platform::CancelFunc cfunc;

    // State beyond the runs' own, each for a behaviour, all under mtx:
    // - next: the command Run prepared; Run returns at once, the thread takes it.
    std::unique_ptr<platform::win::ProcessCommand> next;
    // - supervisor: the one thread that runs the daemon run after run; joined.
    std::thread supervisor;
    // - supervising: the thread runs and takes `next`; else Run starts one.
    bool supervising = false;
    // - inRun: a run is prepared or in progress; a stop's first step waits for it.
    bool inRun = false;
    // - stop, stopNotice: the stop's first step, and the event that brings it
    //   into the run's one wait.
    StopStep stop = StopStep::None;
    platform::win::UniqueKernelHandle stopNotice;
    // - changed: inRun, supervising or stop changed.
    std::condition_variable changed;
};

// A supervisor for the daemon at `p`, started with `args`, logging to `log`.
[[nodiscard]] std::shared_ptr<cpsvc> newChildProcess(std::wstring p, std::shared_ptr<platform::LogSink> log,
                                                     std::vector<std::wstring> args, SupervisorOptions options = {});

// The daemon's full path: `in` joined to the directory of `myExec`, cleaned
// lexically. Whether the file exists is not checked here.
[[nodiscard]] std::wstring findNeighboringExe(std::wstring_view myExec, std::wstring_view in);

}  // namespace winservice
