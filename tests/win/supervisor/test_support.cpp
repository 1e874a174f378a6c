/*
 * Runs a supervisor under a cancellable context and checks or kills processes by pid. The
 * constructor sets the context and its cancel function as a pair before start() can use them.
 * stop() cancels first and then waits, since the wait is for the run that the cancel ends; the
 * destructor stops again even after an explicit stop.
 */
#include "test_support.h"

#include <cstdlib>
#include <string>


namespace qvl_test {

bool processGone(unsigned long pid, std::chrono::milliseconds timeout) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A pid that cannot be opened counts as gone.
    if (process == nullptr) return true;
    const bool ended = ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

void killProcess(unsigned long pid) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return;
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
}

unsigned long numberAfter(const std::string& line, const std::string& prefix) {
    // Without the prefix the result is 0; "pid 1234" after "pid " gives 1234.
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
}

Supervision::Supervision(std::wstring exe, std::vector<std::wstring> args, std::chrono::milliseconds restartDelay) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    context_ = context;
    cancel_ = cancel;
    supervisor_ = winservice::newChildProcess(std::move(exe), sink_, std::move(args), restartDelay);
}

Supervision::~Supervision() { (void)stop(); }

bool Supervision::stop() {
    cancel_();
    return supervisor_->waitRunEnded(kPatience);
}

}  // namespace qvl_test
