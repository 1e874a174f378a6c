// Serves a service handler on behalf of the service manager: passes each
// status report on at once, hands control requests over one at a time and
// reports the final stop. The service manager's side is reduced to two
// calls (control() from its control thread, and the status setter), so the
// hand-over logic needs no system to run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/service_types.h"
#include "platform/core/thread_start.h"

namespace platform {

class ServiceDispatch {
public:
    // Passes a report to the service manager; the refusal, if it refused,
    // carries the system's error code.
    using StatusSetter = std::function<Error(const StatusReport&)>;

    // After a refusal the handler gets `stopGrace` to stop before the final
    // report is made regardless. `start` starts the handler's thread.
    ServiceDispatch(StatusSetter setStatus, std::chrono::milliseconds stopGrace,
                    ThreadStarter start = platform::startThread);
    ServiceDispatch(const ServiceDispatch&) = delete;
    ServiceDispatch& operator=(const ServiceDispatch&) = delete;

    // Queues a control for the handler; never blocks, so the service
    // manager's thread can acknowledge at once.
    void control(ControlRequest request);

    // Runs `handler` on a thread of its own and serves it until it returns,
    // then reports the service stopped. `handler` must outlive its Execute,
    // which can outlast this call when a refusal's stop grace runs out.
    // When that thread cannot start, the service is reported stopped with
    // the error's code, and the error is returned (and kept, see failure()).
    [[nodiscard]] Error serve(ServiceHandler& handler, std::vector<std::wstring> args);

    // What kept the last serve() from running the handler; set before its
    // stopped report is made, so whoever learns of that report can read it.
    [[nodiscard]] Error failure() const;

private:
    struct Shared;
    [[nodiscard]] bool forward(Shared& shared);
    void stopAfterRefusal(Shared& shared, std::uint32_t refusal);

    StatusSetter setStatus_;
    std::chrono::milliseconds stopGrace_;
    ThreadStarter start_;
    mutable std::mutex failureMutex_;
    Error failure_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
