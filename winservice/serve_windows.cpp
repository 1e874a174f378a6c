#include "winservice/serve_windows.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "platform/core/context.h"
#include "platform/win/console_sink.h"
#include "platform/win/event_log_sink.h"
#include "platform/win/event_source.h"
#include "platform/win/executable_path.h"
#include "winservice/host_texts.h"

namespace winservice {

namespace {

using platform::ControlRequest;
using platform::ExecuteResult;
using platform::StatusReport;
namespace svc = platform::svc;

// Service-specific exit codes of the start failures.
constexpr std::uint32_t kExitNoEventLog = 1;
constexpr std::uint32_t kExitNoExecutable = 2;
constexpr std::uint32_t kExitNoEventSource = 3;
constexpr std::uint32_t kExitNoSupervision = 4;

StatusReport status(std::uint32_t state, std::uint32_t acceptedControls = 0) {
    StatusReport report;
    report.state = state;
    report.acceptedControls = acceptedControls;
    return report;
}

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// The stop, in its order: STOP_PENDING; a daemon that ended by itself has
// its end logged while the sink still takes it; the sink closes; the
// cancellation of the service-lifetime context terminates a daemon that
// still runs, here on this thread (its end the supervisor logs only in a
// console: SupervisorOptions::logStopsEnd), and ends a restart wait or a
// restart being prepared; the supervision thread is joined. Past the bound
// the thread still runs (a log call that hangs): the supervisor is then
// left to it, never destroyed, and the process's end ends it (after its
// wait for the host's threads, kThreadEndWait).
platform::ExecuteResult stop(platform::Channel<StatusReport>& changes, const std::shared_ptr<cpsvc>& cp,
                             platform::LogSink& log, const platform::CancelFunc& cfunc) {
    changes.send(status(svc::kStopPending));
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    cp->logEndBeforeClose(leftUntil(deadline));
    (void)log.Close();  // a failing close changes nothing of the stop
    cfunc();
    if (!cp->join(leftUntil(deadline))) static_cast<void>(new std::shared_ptr<cpsvc>(cp));
    return {false, 0};
}

// A source registered before counts as registered.
bool registerEventSource() {
    const platform::Error err =
        platform::win::installEventSource(kEventSource, kEventMessageFile, kEventTypesSupported);
    return !err || platform::win::isAlreadyRegistered(err);
}

// Until a stop or shutdown request.
void serveControls(platform::Channel<ControlRequest>& r, platform::Channel<StatusReport>& changes) {
    for (;;) {
        const ControlRequest request = r.receive();
        switch (request.command) {
            case svc::kControlStop:
            case svc::kControlShutdown:
                return;
            case svc::kControlInterrogate:
                changes.send(request.currentStatus);
                break;
            default:
                break;
        }
    }
}

}  // namespace

ExecuteResult svcf::Execute(const std::vector<std::wstring>& /*startArgs*/,
                            platform::Channel<ControlRequest>& r, platform::Channel<StatusReport>& changes) {
    auto [ctx, cfunc] = platform::withCancel(platform::Context::background());

    if (isDebug) {
        log = std::make_shared<platform::win::ConsoleSink>(kSinkName);
    } else if (serviceLog) {
        log = serviceLog;
    } else {
        if (!registerEventSource()) {
            cfunc();
            return {true, kExitNoEventSource};
        }
        auto sink = platform::win::openEventLogSink(kEventSource);
        if (!sink.ok()) {
            cfunc();
            return {true, kExitNoEventLog};
        }
        log = std::move(sink).value();
    }

    changes.send(status(svc::kStartPending));

    const auto myName = platform::win::currentExecutablePath();
    if (!myName.ok()) {
        // A sink's failures are ignored: the exit code tells the rest.
        (void)log->Error(event_id::kNoCurrentExecutable, noCurrentExecutableText(myName.error()));
        (void)log->Close();  // the start fails either way
        cfunc();
        return {true, kExitNoExecutable};
    }
    const std::wstring fname = findNeighboringExe(myName.value(), exeName);

    const auto cp = newChildProcess(fname, log, args, {.restartDelay = restartDelay, .logStopsEnd = isDebug});
    if (const platform::Error refused = cp->Run(ctx)) {
        // No thread to supervise the daemon: the service fails, and the
        // service manager's recovery starts it again.
        (void)log->Error(event_id::kServiceExited, serviceExitedText(refused));
        (void)log->Close();
        cfunc();
        return {true, kExitNoSupervision};
    }

    changes.send(status(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown));
    serveControls(r, changes);
    return stop(changes, cp, *log, cfunc);
}

}  // namespace winservice
