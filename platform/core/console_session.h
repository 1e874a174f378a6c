// Drives a service handler in the foreground: console signals become stop
// requests. The system's side (the console control handler) only calls
// deliverSignal, so all of the hand-over logic lives here.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "platform/core/channel.h"
#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/service_types.h"
#include "platform/core/thread_start.h"

namespace platform {

class ConsoleSession {
public:
    // `start` starts the watcher's thread.
    explicit ConsoleSession(ThreadStarter start = platform::startThread);
    // Ends the watcher (see end).
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Never blocks, so it is safe from a system callback. One signal waits
    // for the watcher; while one waits, further signals are dropped (false).
    bool deliverSignal(int signal);

    // Starts the watcher and runs `handler` on the calling thread. Without
    // a watcher no signal could stop the handler, so when its thread cannot
    // start the handler is not run and the error is returned.
    [[nodiscard]] Result<ExecuteResult> run(ServiceHandler& handler, const std::vector<std::wstring>& args);

    // Stops the watcher and joins it, so no thread of the session is left
    // to end with the process. The session itself stays usable for
    // deliverSignal, which then only fills the signal's slot.
    void end();

private:
    void watch();
    // Offers a stop request until the handler takes it, taking the handler's
    // reports meanwhile: the handler may have to report before it reads
    // requests again. False when the session ends first.
    bool handOverStop(StatusReport& last);

    Channel<int> signals_{1};
    Channel<ControlRequest> requests_;
    Channel<StatusReport> changes_;
    Context done_ = Context::background();
    CancelFunc finish_;
    ThreadStarter start_;
    std::thread watcher_;
};

}  // namespace platform
