// Stand-ins for the service handler, as runner tests see it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/service_types.h"

namespace testing_handlers {

using platform::Channel;
using platform::ControlRequest;
using platform::ExecuteResult;
using platform::StatusReport;
namespace svc = platform::svc;

inline StatusReport report(std::uint32_t state, std::uint32_t accepted = 0) {
    StatusReport r;
    r.state = state;
    r.acceptedControls = accepted;
    return r;
}

inline StatusReport running() { return report(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown); }

// Behaves as the host's handler does towards its runner: start-pending,
// running, then requests until a stop (interrogate answered with the
// current status), then stop-pending, and returns `result`. The hooks let
// a test act at the moments that matter.
class ScriptedHandler final : public platform::ServiceHandler {
public:
    std::function<void()> beforeFirstReport = [] {};
    std::function<void()> afterStartPending = [] {};
    std::function<void()> afterStopTaken = [] {};
    ExecuteResult result{false, 0};
    std::vector<ControlRequest> taken;
    std::vector<std::wstring> args;
    std::atomic<bool> returned{false};

    ExecuteResult Execute(const std::vector<std::wstring>& startArgs, Channel<ControlRequest>& r,
                          Channel<StatusReport>& changes) override {
        args = startArgs;
        beforeFirstReport();
        changes.send(report(svc::kStartPending));
        afterStartPending();
        changes.send(running());
        for (;;) {
            taken.push_back(r.receive());
            const ControlRequest& request = taken.back();
            if (request.command == svc::kControlInterrogate) changes.send(request.currentStatus);
            if (request.command == svc::kControlStop || request.command == svc::kControlShutdown) {
                afterStopTaken();
                changes.send(report(svc::kStopPending));
                returned = true;
                return result;
            }
        }
    }
};

// Any behaviour, for the cases the scripted one does not cover.
class FunctionHandler final : public platform::ServiceHandler {
public:
    using Body = std::function<ExecuteResult(Channel<ControlRequest>&, Channel<StatusReport>&)>;
    explicit FunctionHandler(Body body) : body_(std::move(body)) {}
    ExecuteResult Execute(const std::vector<std::wstring>&, Channel<ControlRequest>& r,
                          Channel<StatusReport>& changes) override {
        return body_(r, changes);
    }

private:
    Body body_;
};

}  // namespace testing_handlers
