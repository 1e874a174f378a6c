#include "winservice/main_windows.h"

#include <string>

#include "platform/win/console_runner.h"
#include "platform/win/console_sink.h"
#include "platform/win/process_exit.h"
#include "platform/win/service_detection.h"
#include "platform/win/service_runner.h"
#include "platform/win/windows_support.h"
#include "winservice/serve_windows.h"

namespace winservice {

namespace {

bool forcedInteractive() {
    // Only whether the value is empty matters, so two characters suffice:
    // any non-empty value yields a non-zero count (or the size it needs).
    wchar_t value[2];
    return ::GetEnvironmentVariableW(L"QVLD_FORCE_INTERACTIVE", value, 2) != 0;
}

// One write where the output takes it all, so the line is not torn; a
// write that takes only part is finished. Without a usable standard error
// (as a service) it fails quietly: the exit status still tells.
void writeToStandardError(const std::string& text) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    (void)platform::win::writeAllTo(error, text);  // nowhere left to tell; the exit status still does
}

}  // namespace

platform::Result<bool> isInteractive() {
    if (forcedInteractive()) return true;
    auto underServiceManager = platform::win::isUnderServiceManager();
    if (!underServiceManager.ok()) return underServiceManager.error();
    return !underServiceManager.value();
}

platform::Error mainrun(const std::wstring& svcName, const std::wstring& exeName,
                        const std::vector<std::wstring>& args) {
    const auto interactive = isInteractive();
    if (!interactive.ok()) return interactive.error();
    const auto run = interactive.value() ? platform::win::runInConsole : platform::win::runAsService;

    // Its Execute may still run on another thread when the process ends, so
    // the handler is never destroyed.
    auto* handler = new svcf();
    handler->isDebug = interactive.value();
    handler->svcName = svcName;
    handler->exeName = exeName;
    handler->args = args;
    return run(svcName, *handler);
}

void Exit(const platform::Error& err) {
    writeToStandardError("error: " + err.message() + "\n");
    platform::win::exitProcess(1);
}

// The runners have joined the threads they can; the end waits for the rest
// that are still finishing (see process_exit.h).
void Main(const std::wstring& svcName, const std::wstring& executableName, const std::vector<std::wstring>& args) {
    const platform::Error err = mainrun(svcName, executableName, args);
    if (err) Exit(err);
    platform::win::exitProcess(0);
}

}  // namespace winservice
