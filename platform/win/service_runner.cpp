#include "platform/win/service_runner.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/service_console_events.h"
#include "platform/core/service_dispatch.h"
#include "platform/win/fault_point.h"
#include "platform/win/process_exit.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"

namespace platform::win {

namespace {

// After a refused report the handler gets this long to stop the daemon; the
// service manager itself waits about as long for a service to stop.
constexpr std::chrono::seconds kStopGraceAfterRefusal{20};

struct ServiceRun {
    std::wstring name;
    ServiceHandler* handler = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    std::unique_ptr<ServiceDispatch> dispatch;

    // How the run ended, set once: by the dispatcher's return, or by
    // ServiceMain when it cannot serve.
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Error> outcome;

    void end(Error error) {
        {
            const std::lock_guard lock(mutex);
            if (outcome) return;
            outcome = std::move(error);
        }
        ended.notify_all();
    }
    [[nodiscard]] Error waitForEnd() {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return outcome.has_value(); });
        return *outcome;
    }
};

// The service manager's callbacks carry no context of ours but this; one
// service runs per process. Kept for the process's life: the callbacks may
// come until it ends.
ServiceRun* currentRun = nullptr;

Error setServiceStatus(SERVICE_STATUS_HANDLE handle, const StatusReport& report) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = report.state;
    status.dwControlsAccepted = report.acceptedControls;
    status.dwWin32ExitCode = report.win32ExitCode;
    status.dwServiceSpecificExitCode = report.serviceSpecificExitCode;
    status.dwCheckPoint = report.checkPoint;
    status.dwWaitHint = report.waitHint;
    if (!QVL_FAULT_POINT(FaultSite::ServiceStatusReport, FALSE, ::SetServiceStatus(handle, &status))) {
        return lastError();
    }
    return {};
}

// Acknowledges at once; the request waits for the handler in the dispatch.
DWORD WINAPI controlHandler(DWORD control, DWORD eventType, void* eventData, void* context) {
    // Not noted for the end to wait for: under Wine the system calls it on a
    // thread of its own that outlives the service, and it returns at once.
    auto* run = static_cast<ServiceRun*>(context);
    ControlRequest request;
    request.command = control;
    request.eventType = eventType;
    request.eventData = reinterpret_cast<std::uintptr_t>(eventData);
    request.context = reinterpret_cast<std::uintptr_t>(context);
    run->dispatch->control(request);
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD argc, wchar_t** argv) {
    // The system's thread for the service ends once this returns, just as
    // the dispatcher returns and the process ends.
    noteThreadOfOurs();
    ServiceRun* run = currentRun;
    run->statusHandle = QVL_FAULT_POINT(FaultSite::ServiceControlHandler, nullptr,
                                       ::RegisterServiceCtrlHandlerExW(run->name.c_str(), controlHandler, run));
    if (run->statusHandle == nullptr) {
        // Without a status handle no stop can be reported, so the service
        // manager never tells the dispatcher to return: the runner fails now.
        run->end(lastError());
        return;
    }
    std::vector<std::wstring> args;
    for (DWORD i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : L"");
    // This thread is the dispatch task; Execute gets a thread of its own.
    // A handler that could not start was reported stopped; the runner then
    // fails with its error (see runAsService), kept by the dispatch.
    (void)run->dispatch->serve(*run->handler, std::move(args));  // failure() holds it
}

static_assert(console::kCtrlC == CTRL_C_EVENT && console::kCtrlBreak == CTRL_BREAK_EVENT &&
              console::kClose == CTRL_CLOSE_EVENT && console::kLogoff == CTRL_LOGOFF_EVENT &&
              console::kShutdown == CTRL_SHUTDOWN_EVENT);

BOOL WINAPI serviceConsoleEvents(DWORD ctrlType) { return serviceHandlesConsoleEvent(ctrlType) ? TRUE : FALSE; }

}  // namespace

Error runAsService(const std::wstring& name, ServiceHandler& handler) {
    // Without it a console event ends the service as it would any console
    // process; the service runs all the same, so its failure stops nothing.
    (void)::SetConsoleCtrlHandler(serviceConsoleEvents, TRUE);
    auto* run = new ServiceRun();
    run->name = name;
    run->handler = &handler;
    run->dispatch = std::make_unique<ServiceDispatch>(
        [run](const StatusReport& report) { return setServiceStatus(run->statusHandle, report); },
        kStopGraceAfterRefusal, startThread);
    currentRun = run;

    // The dispatcher returns only once the service reported itself stopped,
    // so it runs on a thread of its own, and a ServiceMain that could not
    // serve ends the run without it. The thread that calls
    // StartServiceCtrlDispatcherW becomes the control dispatcher; it need not
    // be the process's first. Nobody waits for the thread: a dispatcher still
    // waiting for the service manager ends with the process.
    const auto dispatcher = [run] {
        SERVICE_TABLE_ENTRYW table[] = {{run->name.data(), serviceMain}, {nullptr, nullptr}};
        if (!QVL_FAULT_POINT(FaultSite::ServiceDispatcher, FALSE, ::StartServiceCtrlDispatcherW(table))) {
            run->end(lastError());
            return;
        }
        run->end(run->dispatch->failure());
    };
    if (Error e = startDetachedThread(dispatcher)) return e;
    return run->waitForEnd();
}

}  // namespace platform::win
