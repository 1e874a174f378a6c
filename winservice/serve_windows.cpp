#include "winservice/serve_windows.h"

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

// Ending a process does not end its children: the host waits this long for
// the daemon's termination, and for the end of a run's relay that a stop
// cut short, before it lets the process end.
constexpr std::chrono::seconds kDaemonEndWait{5};

StatusReport status(std::uint32_t state, std::uint32_t acceptedControls = 0) {
    StatusReport report;
    report.state = state;
    report.acceptedControls = acceptedControls;
    return report;
}

// The stop, in its order. A daemon that ended by itself has its end logged
// while the sink still takes it; the sink closes; the cancellation of the
// service-lifetime context terminates a daemon that still runs (whose end
// the supervisor logs only in a console: SupervisorOptions::logStopsEnd)
// and ends the restart wait; the supervision thread is joined. Past the
// bound the thread still runs (a daemon that would not end, a sink call
// that hangs): the supervisor is then left to it, never destroyed, and the
// process's end ends both.
void stopService(const std::shared_ptr<cpsvc>& cp, platform::LogSink& log, const platform::CancelFunc& cfunc) {
    cp->beforeStop(kDaemonEndWait);
    (void)log.Close();  // a failing close changes nothing of the stop
    cfunc();
    if (!cp->join(kDaemonEndWait)) static_cast<void>(new std::shared_ptr<cpsvc>(cp));
}

// A source registered before counts as registered.
bool registerEventSource() {
    const platform::Error err =
        platform::win::installEventSource(kEventSource, kEventMessageFile, kEventTypesSupported);
    return !err || platform::win::isAlreadyRegistered(err);
}

ExecuteResult serveControls(platform::Channel<ControlRequest>& r, platform::Channel<StatusReport>& changes) {
    for (;;) {
        const ControlRequest request = r.receive();
        switch (request.command) {
            case svc::kControlStop:
            case svc::kControlShutdown:
                changes.send(status(svc::kStopPending));
                return {false, 0};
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
    cp->Run(ctx);

    changes.send(status(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown));
    const ExecuteResult stopped = serveControls(r, changes);
    stopService(cp, *log, cfunc);
    return stopped;
}

}  // namespace winservice
