#include "winservice/child_windows.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/core/timer.h"
#include "platform/core/windows_path.h"
#include "platform/win/host_environment.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"
#include "winservice/host_texts.h"
#include "winservice/output_relay.h"

namespace winservice {

namespace {

// Output the daemon wrote just before it ended is still in the pipes when
// the runner sees the end; the relay reads what they held then. A process
// that inherited a pipe from the daemon may keep it open, idle, for ever: a
// pipe silent this long once the daemon is gone is given up even before.
constexpr std::chrono::seconds kDrainSilence{3};

}  // namespace

cpsvc::cpsvc(std::wstring daemonPath, std::shared_ptr<platform::LogSink> sink, std::vector<std::wstring> daemonArgs,
             std::chrono::milliseconds delay)
    : exe(std::move(daemonPath)), args(std::move(daemonArgs)), log(std::move(sink)), restartDelay(delay) {}

std::shared_ptr<cpsvc> newChildProcess(std::wstring p, std::shared_ptr<platform::LogSink> log,
                                       std::vector<std::wstring> args, std::chrono::milliseconds restartDelay) {
    return std::make_shared<cpsvc>(std::move(p), std::move(log), std::move(args), restartDelay);
}

std::wstring findNeighboringExe(std::wstring_view myExec, std::wstring_view in) {
    return platform::windowsSibling(myExec, in);
}

void cpsvc::Run(const platform::Context& newRunCtx) {
    const auto refused = startRun(newRunCtx);
    if (!refused) return;
    // Tried again after the delay, on a thread that waits for it; if even
    // that one cannot start, on one of the system's pool. Supervision ends
    // only if that refuses too, and not silently.
    auto retry = [self = shared_from_this(), runContext = *refused] { self->scheduleRestart(runContext); };
    if (!platform::win::startDetachedThread(retry)) return;
    if (const platform::Error pooled = platform::win::runOnSystemPool(retry)) {
        (void)log->Error(event_id::kServiceExited, serviceExitedText(pooled));
    }
}

std::optional<platform::Context> cpsvc::startRun(const platform::Context& newRunCtx) {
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
    auto cmd = std::make_unique<platform::win::ProcessCommand>(ctx, exe, args,
                                                              platform::win::childEnvironmentBlock({kInceptionEntry}));
    {
        const std::lock_guard<std::mutex> runs(runsMutex);
        ++activeRuns;
    }
    // The run keeps its own context: the field is the next Run's to change.
    const platform::Error started = platform::win::startDetachedThread(
        [self = shared_from_this(), cmd = std::shared_ptr<platform::win::ProcessCommand>(std::move(cmd)),
         runContext = ctx]() mutable { self->run(std::move(cmd), runContext); });
    if (!started) return std::nullopt;
    // As a daemon that could not start: logged, and tried again after the
    // delay.
    (void)log->Error(event_id::kServiceExited, serviceExitedText(started));
    endRun();
    return ctx;
}

void cpsvc::run(std::shared_ptr<platform::win::ProcessCommand> cmd, const platform::Context& runContext) {
    runDaemon(*cmd, runContext);
    // A daemon that could not be ended may still run: starting another
    // beside it would make two.
    const bool mayStillRun = cmd->mayStillRun();
    cmd.reset();
    endRun();
    if (!mayStillRun) scheduleRestart(runContext);
}

void cpsvc::runDaemon(platform::win::ProcessCommand& cmd, const platform::Context& runContext) {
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
    auto stdinWrite = cmd.stdinPipe();
    if (!stdinWrite.ok()) {
        (void)log->Error(event_id::kPipeSetup, pipeSetupText("stdin", stdinWrite.error()));
        return;
    }

    // The relay's scanners pass a line longer than their buffer on in pieces
    // rather than stopping, so the pipes are always read on and the daemon
    // never blocks on a full pipe.
    auto relay = OutputRelay::start(std::move(stdoutRead.value()), std::move(stderrRead.value()),
                                    [self = shared_from_this()](std::string_view line) { self->logOutput(line); });
    if (!relay.ok()) {
        (void)log->Error(event_id::kServiceExited, serviceExitedText(relay.error()));
        return;
    }

    platform::Error ended = cmd.start();
    if (!ended) {
        watchDaemon(cmd.waitHandle());
        ended = cmd.wait();
    }
    const bool endToLog = ended && !ended.isCanceled();

    // Relay what the daemon wrote before it ended before the run is over,
    // so its last lines come ahead of the report of its end and none is
    // lost.
    stdinWrite.value().reset();
    relay.value()->finish(runContext, kDrainSilence);

    if (endToLog) (void)log->Error(event_id::kServiceExited, serviceExitedText(ended));
    watchDaemon({});
}

// One line of either stream, as the daemon wrote it.
void cpsvc::logOutput(std::string_view line) { (void)log->Info(event_id::kDaemonOutput, line); }

void cpsvc::endRun() {
    {
        const std::lock_guard<std::mutex> runs(runsMutex);
        --activeRuns;
    }
    runsChanged.notify_all();
}

void cpsvc::watchDaemon(platform::win::UniqueKernelHandle process) {
    {
        const std::lock_guard<std::mutex> runs(runsMutex);
        daemon = std::move(process);
    }
    runsChanged.notify_all();
}

void cpsvc::logEndBeforeStop(std::chrono::milliseconds timeout) {
    {
        // A daemon that still runs is the stop's to end, and its end is
        // not logged.
        const std::lock_guard<std::mutex> runs(runsMutex);
        if (!daemon || !platform::win::processEnded(daemon.get())) return;
    }
    {
        // The run's own stop: its relay drops the rest and its end is
        // logged. Its daemon has ended already, so nothing is terminated.
        const std::lock_guard<std::mutex> lock(mtx);
        if (cfunc) cfunc();
    }
    std::unique_lock<std::mutex> runs(runsMutex);
    (void)runsChanged.wait_for(runs, timeout, [this] { return !daemon; });
}

bool cpsvc::waitRunEnded(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> runs(runsMutex);
    return runsChanged.wait_for(runs, timeout, [this] { return activeRuns == 0; });
}

void cpsvc::scheduleRestart(platform::Context runContext) {
    for (;;) {
        {
            // Gone before the next run cancels the context they wait on.
            platform::DoneCase done(runContext);
            platform::OneShotTimer delay(restartDelay);
            if (platform::select({&done, &delay}) == 0) return;
        }
        platform::Context restartCtx = platform::Context::background();
        {
            const std::lock_guard<std::mutex> lock(mtx);
            restartCtx = runCtx;
        }
        // On this thread: the next run goes on a thread of its own. If that
        // one cannot start, this thread, which is there already, waits for
        // the next try itself rather than count on yet another thread.
        auto refused = startRun(restartCtx);
        if (!refused) return;
        runContext = std::move(*refused);
    }
}

}  // namespace winservice
