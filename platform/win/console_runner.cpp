#include "platform/win/console_runner.h"

#include <atomic>
#include <vector>

#include "platform/core/console_session.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"
#include "platform/win/unique_handle.h"
#include "platform/win/fault_point.h"
#include "platform/win/process_exit.h"

namespace platform::win {

namespace {

// The session the control routine feeds. It is never freed: the routine may
// run on a system thread up to the moment the process ends.
std::atomic<ConsoleSession*> currentSession{nullptr};

// Set once Execute has returned, so a closing console waits for the stop
// instead of being torn down mid-way.
UniqueKernelHandle& handlerReturned() {
    static UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return event;
}

// The system ends the process once the routine returns from these events
// (and after about 5 s regardless), so the routine holds on that long for
// the handler to stop the daemon.
bool endsTheProcessOnReturn(DWORD ctrlType) {
    return ctrlType == CTRL_CLOSE_EVENT || ctrlType == CTRL_LOGOFF_EVENT || ctrlType == CTRL_SHUTDOWN_EVENT;
}
constexpr DWORD kCloseGraceMs = 4500;

}  // namespace

BOOL WINAPI consoleControlRoutine(DWORD ctrlType) {
    // The system's thread for the event ends once this returns, maybe just
    // as the process ends.
    noteThreadOfOurs();
    ConsoleSession* session = currentSession.load();
    if (session == nullptr) return FALSE;
    (void)session->deliverSignal(static_cast<int>(ctrlType));  // false: a stop waits already; one is enough
    if (endsTheProcessOnReturn(ctrlType) && handlerReturned()) {
        ::WaitForSingleObject(handlerReturned().get(), kCloseGraceMs);
    }
    return TRUE;
}

Error runInConsole(const std::wstring& name, ServiceHandler& handler) {
    if (handlerReturned()) ::ResetEvent(handlerReturned().get());
    auto* session = new ConsoleSession(startThread);
    currentSession.store(session);
    if (!QVL_FAULT_POINT(FaultSite::ConsoleControlHandler, FALSE,
                         ::SetConsoleCtrlHandler(consoleControlRoutine, TRUE))) {
        return lastError();
    }
    // A process started in a new process group inherits Ctrl+C switched off;
    // an interrupt must still stop the host. Should it fail, Ctrl+Break and
    // closing the console still stop it, so the host runs on.
    (void)::SetConsoleCtrlHandler(nullptr, FALSE);
    const auto result = session->run(handler, std::vector<std::wstring>{name});
    // Joined here rather than ended with the process: the process's end
    // then waits only for threads that are finishing by themselves.
    session->end();
    if (handlerReturned()) ::SetEvent(handlerReturned().get());
    if (!result.ok()) return result.error();
    if (result.value().exitCode != 0) return systemError(result.value().exitCode);
    return {};
}

}  // namespace platform::win
