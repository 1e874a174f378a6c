#include "winservice/child_windows.h"

#include <utility>

#include "platform/core/windows_path.h"
#include "platform/win/fault_point.h"
#include "platform/win/host_environment.h"
#include "platform/win/process.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"
#include "winservice/host_texts.h"
#include "winservice/output_relay.h"

namespace winservice {

// The daemon's lines, as the relay hands them on.
class cpsvc::Output final : public LineHandler {
public:
    explicit Output(cpsvc& owner) : owner_(owner) {}
    void onLine(std::string_view line) override { owner_.logOutput(line); }

private:
    cpsvc& owner_;
};

cpsvc::cpsvc(std::wstring daemonPath, std::shared_ptr<platform::LogSink> sink, std::vector<std::wstring> daemonArgs,
             SupervisorOptions supervisorOptions)
    : exe(std::move(daemonPath)), args(std::move(daemonArgs)), log(std::move(sink)), options(supervisorOptions) {}

std::shared_ptr<cpsvc> newChildProcess(std::wstring p, std::shared_ptr<platform::LogSink> log,
                                       std::vector<std::wstring> args, SupervisorOptions options) {
    return std::make_shared<cpsvc>(std::move(p), std::move(log), std::move(args), options);
}

std::wstring findNeighboringExe(std::wstring_view myExec, std::wstring_view in) {
    return platform::windowsSibling(myExec, in);
}

cpsvc::~cpsvc() {
    std::unique_lock<std::mutex> lock(mtx);
    if (cfunc) cfunc();
    changed.wait(lock, [this] { return !supervising; });
    if (supervisor.joinable()) supervisor.join();
}

platform::Error cpsvc::Run(const platform::Context& newRunCtx) {
    const std::lock_guard<std::mutex> lock(mtx);
    runCtx = newRunCtx;
    if (cfunc) {
        cfunc();
        ctx = platform::Context::background();
        cfunc = platform::CancelFunc();
    }
    auto [runContext, cancel] = platform::withCancel(runCtx);
    ctx = runContext;
    cfunc = cancel;
    next = std::make_unique<platform::win::ProcessCommand>(ctx, exe, args,
                                                           platform::win::childEnvironmentBlock({kInceptionEntry}));
    if (supervising) return {};
    return startSupervision();
}

// Under mtx. A thread that ended before (its runs were stopped) is gone
// once it has cleared `supervising`, so joining it here does not wait.
platform::Error cpsvc::startSupervision() {
    if (supervisor.joinable()) supervisor.join();
    if (!cutDrain) {
        cutDrain.reset(QVL_FAULT_POINT(platform::win::FaultSite::SupervisorStopEvent, nullptr,
                                       ::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
        if (!cutDrain) {
            platform::Error failed = platform::win::lastError();
            next.reset();
            return failed;
        }
    }
    auto started = platform::win::startThread([this] { supervise(); });
    if (!started.ok()) {
        next.reset();
        return started.error();
    }
    supervisor = std::move(started).value();
    supervising = true;
    return {};
}

// The supervision thread: each run from the daemon's start to its logged
// end, then the restart delay, then the next run, until the run's context
// is done with no other run prepared.
void cpsvc::supervise() {
    for (;;) {
        std::unique_ptr<platform::win::ProcessCommand> cmd;
        platform::Context runContext = platform::Context::background();
        platform::Context serviceContext = platform::Context::background();
        {
            const std::lock_guard<std::mutex> lock(mtx);
            if (!next) {
                supervising = false;
                changed.notify_all();
                return;
            }
            cmd = std::move(next);
            runContext = ctx;
            serviceContext = runCtx;
            // A drain cut short before is no concern of this run's.
            ::ResetEvent(cutDrain.get());
        }

        run(*cmd, serviceContext);
        const bool mayStillRun = cmd->mayStillRun();
        cmd.reset();
        {
            const std::lock_guard<std::mutex> lock(mtx);
            daemon = nullptr;
        }
        changed.notify_all();
        if (mayStillRun) {
            // No other daemon may start beside one that may still run: the
            // supervision waits for its run's context (the service's end)
            // and ends with it, whatever Run prepared meanwhile.
            runContext.wait();
            const std::lock_guard<std::mutex> lock(mtx);
            next.reset();
            continue;
        }

        if (runContext.waitFor(options.restartDelay)) continue;  // stopped, or replaced by a newer Run
        platform::Context restartCtx = platform::Context::background();
        {
            const std::lock_guard<std::mutex> lock(mtx);
            restartCtx = runCtx;
        }
        // This thread runs, so Run starts none and cannot fail.
        (void)Run(restartCtx);
    }
}

// One daemon run: its pipes, its start, its relayed output and its logged
// end. The pipes close as the run ends: standard input, standard error,
// standard output.
void cpsvc::run(platform::win::ProcessCommand& cmd, const platform::Context& serviceContext) {
    auto stdoutRead = cmd.stdoutPipe();
    if (!stdoutRead.ok()) {
        (void)log->Error(event_id::kPipeSetup, pipeSetupText("stdout", stdoutRead.error()));
        return;
    }
    auto stderrRead = cmd.stderrPipe();
    if (!stderrRead.ok()) {
        (void)log->Error(event_id::kPipeSetup, pipeSetupText("stderr", stderrRead.error()));
        return;
    }
    auto relay = OutputRelay::open(std::move(stdoutRead.value()), std::move(stderrRead.value()));
    if (!relay.ok()) {
        (void)log->Error(event_id::kServiceExited, serviceExitedText(relay.error()));
        return;
    }
    auto stdinWrite = cmd.stdinPipe();
    if (!stdinWrite.ok()) {
        (void)log->Error(event_id::kPipeSetup, pipeSetupText("stdin", stdinWrite.error()));
        return;
    }

    platform::Error ended = cmd.start();
    if (!ended) {
        {
            const std::lock_guard<std::mutex> lock(mtx);
            daemon = cmd.process();
        }
        ended = relayToEnd(cmd, relay.value());
    }
    // A run that never started was stopped before it could. A daemon that
    // a stop ended (the service-lifetime context is done; a Run that
    // replaced it is no stop) is logged only where that is wanted.
    const bool byStop = serviceContext.isDone();
    if (ended && !ended.isCanceled() && (!byStop || options.logStopsEnd)) {
        (void)log->Error(event_id::kServiceExited, serviceExitedText(ended));
    }
}

// The daemon's output relayed until its end, in one wait with the end and
// the stops, its last output before the end is logged; how it ended.
platform::Error cpsvc::relayToEnd(platform::win::ProcessCommand& cmd, OutputRelay& relay) {
    Output output(*this);
    const HANDLE stops[] = {cutDrain.get(), cmd.doneEvent()};
    const auto how = relay.run(cmd.process(), stops, output);
    if (!how.ok()) return cmd.endAfterFailedWait(how.error());
    // A stop before the daemon was seen to end: it ended by itself (a stop
    // that found it ended), or the kill is under way and the wait makes
    // sure of the end.
    if (how.value() == RelayEnd::Stopped) return cmd.wait();
    return cmd.exitStatus();
}

// One line of either stream, as the daemon wrote it.
void cpsvc::logOutput(std::string_view line) { (void)log->Info(event_id::kDaemonOutput, line); }

void cpsvc::logEndBeforeClose(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mtx);
    const HANDLE ended = daemon;
    if (ended == nullptr || ::WaitForSingleObject(ended, 0) != WAIT_OBJECT_0) return;
    ::SetEvent(cutDrain.get());
    (void)changed.wait_for(lock, timeout, [this, ended] { return daemon != ended; });
}

bool cpsvc::join(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mtx);
    if (!changed.wait_for(lock, timeout, [this] { return !supervising; })) return false;
    if (supervisor.joinable()) supervisor.join();
    return true;
}

}  // namespace winservice
