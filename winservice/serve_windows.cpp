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
// the daemon's termination before it lets the process end.
constexpr std::chrono::seconds kDaemonEndWait{5};

StatusReport status(std::uint32_t state, std::uint32_t acceptedControls = 0) {
    StatusReport report;
    report.state = state;
    report.acceptedControls = acceptedControls;
    return report;
}

// The service-lifetime context. Leaving Execute cancels it, which ends the
// daemon and any pending restart, and then waits, bounded, for the run to
// be over.
struct ServiceLifetime {
    ServiceLifetime() {
        auto [context, cancel] = platform::withCancel(platform::Context::background());
        ctx = std::move(context);
        cfunc = std::move(cancel);
    }
    ~ServiceLifetime() {
        cfunc();
        if (cp) (void)cp->waitRunEnded(kDaemonEndWait);  // bounded: the stop goes on, ended or not
    }
    ServiceLifetime(const ServiceLifetime&) = delete;
    ServiceLifetime& operator=(const ServiceLifetime&) = delete;

    platform::Context ctx = platform::Context::background();
    platform::CancelFunc cfunc;
    std::shared_ptr<cpsvc> cp;
};

// Closes the sink on the way out (see its declaration in Execute); a
// daemon that ended by itself just before has its end logged first.
struct SinkCloser {
    ~SinkCloser() {
        if (lifetime.cp) lifetime.cp->logEndBeforeStop(kDaemonEndWait);
        (void)log->Close();  // a sink's failures are ignored: no one is left to tell
    }
    const ServiceLifetime& lifetime;
    std::shared_ptr<platform::LogSink> log;
};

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
    ServiceLifetime lifetime;

    if (isDebug) {
        log = std::make_shared<platform::win::ConsoleSink>(kSinkName);
    } else {
        if (!registerEventSource()) return {true, kExitNoEventSource};
        auto sink = platform::win::openEventLogSink(kEventSource);
        if (!sink.ok()) return {true, kExitNoEventLog};
        log = std::move(sink).value();
    }
    // Declared after `lifetime`, so it is destroyed first: the sink closes
    // before the lifetime stops the daemon. As a service the event log then
    // refuses the stop's own "Service Exited: exit status 1", so a stop logs
    // no exit; the console sink writes on after Close, so a console shows it.
    const SinkCloser closer{lifetime, log};

    changes.send(status(svc::kStartPending));

    const auto myName = platform::win::currentExecutablePath();
    if (!myName.ok()) {
        // A sink's failures are ignored: the exit code tells the rest.
        (void)log->Error(event_id::kNoCurrentExecutable, noCurrentExecutableText(myName.error()));
        return {true, kExitNoExecutable};
    }
    const std::wstring fname = findNeighboringExe(myName.value(), exeName);

    lifetime.cp = newChildProcess(fname, log, args, restartDelay);
    lifetime.cp->Run(lifetime.ctx);

    changes.send(status(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown));
    return serveControls(r, changes);
}

}  // namespace winservice
