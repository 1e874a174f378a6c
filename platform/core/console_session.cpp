/*
 * Runs a service handler on the caller's thread while a watcher thread turns console signals into
 * stop requests. A signal waits in a one-slot queue until the watcher takes it; the watcher then
 * offers a stop to the handler and goes on reading its status reports. Cancelling the session's
 * context ends both watcher loops, so end() cancels before it joins.
 */
#include "platform/core/console_session.h"

#include <optional>
#include <tuple>
#include <utility>

namespace platform {

ConsoleSession::ConsoleSession(ThreadStarter start) : start_(std::move(start)) {
    std::tie(done_, finish_) = withCancel(Context::background());
}

ConsoleSession::~ConsoleSession() { end(); }

void ConsoleSession::end() {
    finish_();
    // Not joinable when run() never started a watcher or an earlier end() has joined it.
    if (watcher_.joinable()) watcher_.join();
}

bool ConsoleSession::deliverSignal(int signal) { return signals_.trySend(signal); }

Result<ExecuteResult> ConsoleSession::run(ServiceHandler& handler, const std::vector<std::wstring>& args) {
    // The watcher starts before Execute because `changes_` has no capacity: a blocking report
    // waits until the watcher takes it.
    auto watcher = start_([this] { watch(); });
    if (!watcher.ok()) return watcher.error();
    watcher_ = std::move(watcher).value();
    return handler.Execute(args, requests_, changes_);
}

void ConsoleSession::watch() {
    StatusReport last;  // state SERVICE_STOPPED until the handler reports
    for (;;) {
        std::optional<StatusReport> report;
        std::optional<int> signal;
        DoneCase finished(done_);
        ReceiveCase<StatusReport> status(changes_, report);
        ReceiveCase<int> interrupt(signals_, signal);
        switch (select({&finished, &status, &interrupt})) {
            case 0:
                return;
            case 1:
                last = *report;
                break;
            default:
                if (!handOverStop(last)) return;
                break;
        }
    }
}

bool ConsoleSession::handOverStop(StatusReport& last) {
    for (;;) {
        std::optional<StatusReport> report;
        DoneCase finished(done_);
        ReceiveCase<StatusReport> status(changes_, report);
        // Built anew each round, so the stop carries the newest report.
        ControlRequest stop;
        stop.command = svc::kControlStop;
        stop.currentStatus = last;
        SendCase<ControlRequest> offer(requests_, stop);
        switch (select({&finished, &status, &offer})) {
            case 0:
                return false;
            case 1:
                last = *report;
                break;
            default:
                return true;
        }
    }
}

}  // namespace platform
