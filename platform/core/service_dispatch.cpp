#include "platform/core/service_dispatch.h"

#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "platform/core/channel.h"
#include "platform/core/service_stop_report.h"
#include "platform/core/timer.h"

namespace platform {

// Owned jointly with the handler's thread, which may outlive serve().
struct ServiceDispatch::Shared {
    Channel<ControlRequest> requests;
    Channel<StatusReport> changes;
    // Controls wait here without bound: the service manager's thread must
    // never wait for the handler.
    Channel<ControlRequest> controls{std::numeric_limits<std::size_t>::max()};
    Channel<ExecuteResult> finished{1};
    StatusReport last;  // state SERVICE_STOPPED until the handler reports
    std::optional<ExecuteResult> result;
};

namespace {

StatusReport whileRunning(StatusReport report) {
    report.win32ExitCode = 0;
    report.serviceSpecificExitCode = 0;
    return report;
}

}  // namespace

ServiceDispatch::ServiceDispatch(StatusSetter setStatus, std::chrono::milliseconds stopGrace, ThreadStarter start)
    : setStatus_(std::move(setStatus)),
      stopGrace_(stopGrace),
      start_(std::move(start)),
      shared_(std::make_shared<Shared>()) {}

Error ServiceDispatch::failure() const {
    const std::lock_guard lock(failureMutex_);
    return failure_;
}

void ServiceDispatch::control(ControlRequest request) {
    (void)shared_->controls.trySend(request);  // unbounded: it always has room
}

Error ServiceDispatch::serve(ServiceHandler& handler, std::vector<std::wstring> args) {
    auto started = start_([shared = shared_, &handler, args = std::move(args)] {
        ExecuteResult result = handler.Execute(args, shared->requests, shared->changes);
        (void)shared->finished.trySend(result);  // the one send into room for one: it cannot fail
    });
    if (!started.ok()) {
        {
            const std::lock_guard lock(failureMutex_);
            failure_ = started.error();
        }
        // Nothing runs, so the service is over. The service manager takes a
        // Win32 code: an errno or a missing code is not one, and 0 would
        // read as a clean stop, so those are reported as 1.
        const std::uint32_t code = started.error().code().win32Value().value_or(0);
        // The last report: nothing follows that could tell of its failure.
        (void)setStatus_(stoppedReport(ExecuteResult{false, code != 0 ? code : 1}));
        return started.error();
    }
    std::thread execute = std::move(started).value();
    const bool refused = !forward(*shared_);
    if (shared_->result) {
        execute.join();
    } else {
        // The handler did not stop in time; it keeps its shared state alive.
        execute.detach();
    }
    if (!refused) (void)setStatus_(stoppedReport(*shared_->result));  // the last report: nothing follows
    return {};
}

// Until the handler returns (true) or the service manager refuses a report
// (false; the final report is made by then).
bool ServiceDispatch::forward(Shared& shared) {
    std::optional<ControlRequest> pending;
    for (;;) {
        std::optional<ExecuteResult> result;
        std::optional<StatusReport> report;
        std::optional<ControlRequest> incoming;
        ReceiveCase<ExecuteResult> done(shared.finished, result);
        ReceiveCase<StatusReport> status(shared.changes, report);
        ReceiveCase<ControlRequest> receiveControl(shared.controls, incoming);
        ControlRequest request = pending.value_or(ControlRequest{});
        request.currentStatus = shared.last;
        SendCase<ControlRequest> deliver(shared.requests, request);

        SelectCase* third = pending ? static_cast<SelectCase*>(&deliver) : &receiveControl;
        const std::size_t index = select({&done, &status, third});
        if (index == 0) {
            shared.result = result;
            return true;
        }
        if (index == 1) {
            shared.last = *report;
            if (const Error refused = setStatus_(whileRunning(*report))) {
                stopAfterRefusal(shared, refused.code().value());
                return false;
            }
        } else if (pending) {
            pending.reset();
        } else {
            pending = incoming;
        }
    }
}

// The service manager no longer listens, but the daemon must not be left
// running: the handler is asked to stop and given a bounded time for it.
void ServiceDispatch::stopAfterRefusal(Shared& shared, std::uint32_t refusal) {
    OneShotTimer grace(stopGrace_);
    bool stopTaken = false;
    for (;;) {
        std::optional<ExecuteResult> result;
        std::optional<StatusReport> report;
        ReceiveCase<ExecuteResult> done(shared.finished, result);
        ReceiveCase<StatusReport> status(shared.changes, report);
        ControlRequest stop;
        stop.command = svc::kControlStop;
        stop.currentStatus = shared.last;
        SendCase<ControlRequest> deliver(shared.requests, stop);

        const std::size_t index = stopTaken ? select({&done, &status, &grace})
                                            : select({&done, &status, &grace, &deliver});
        switch (index) {
            case 0:
                shared.result = result;
                break;
            case 1:
                shared.last = *report;  // not passed on: the service manager refused
                continue;
            case 2:
                break;
            default:
                stopTaken = true;
                continue;
        }
        (void)setStatus_(refusedReport(refusal));  // the last report, to a manager that refused one
        return;
    }
}

}  // namespace platform
