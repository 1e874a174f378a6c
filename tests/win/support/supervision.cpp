/*
 * Runs a supervisor for one test case, from its construction to its end. Both constructors settle
 * exe_ and then call begin(), which makes the context and the supervisor and may start the first
 * run; the destructor stops it again.
 */
#include "tests/win/support/supervision.h"

#include <string>
#include <utility>

#include "platform/core/process_errors.h"
#include "platform/core/utf.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/processes.h"
#include "winservice/host_texts.h"

namespace qvl_test {

std::string missingDaemonText(const std::wstring& path) {
    return winservice::serviceExitedText(platform::executableNotFoundError(platform::utf16ToUtf8(path)));
}

std::string unstartableDaemonPrefix(const std::wstring& path) {
    return winservice::serviceExitedText(
        platform::processCreationError(platform::utf16ToUtf8(path), platform::Error::withMessage("")));
}

Supervision::Supervision(std::wstring exe, std::vector<std::wstring> arguments, SupervisionOptions options)
    : exe_(std::move(exe)) {
    begin(std::move(arguments), std::move(options));
}

Supervision::Supervision(std::string_view script, SupervisionOptions options) {
    if (!options.ownCopy) {
        exe_ = daemonFixture();
        begin(fixtureArguments(script), std::move(options));
        return;
    }
    ownDirectory_.emplace();
    // The program and its script must be in place before begin(), which may start the daemon at
    // once.
    exe_ = ownDirectory_->file(L"qvl-gatewayd.exe");
    (void)installFixtureDaemon(exe_, script);
    begin({}, std::move(options));
}

void Supervision::begin(std::vector<std::wstring> arguments, SupervisionOptions options) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    context_ = context;
    cancel_ = cancel;
    // With a sink of the caller's, the supervisor is not given sink_, so sink() is no place to
    // look for its messages.
    std::shared_ptr<platform::LogSink> logTo = options.logTo ? std::move(options.logTo) : sink_;
    supervisor_ = winservice::newChildProcess(exe_, std::move(logTo), std::move(arguments),
                                              {.restartDelay = options.restartDelay});
    if (options.started) (void)start();
}

Supervision::~Supervision() {
    (void)stop();
    // Only for an own copy: the shared fixture's image may be running for others, and this ends
    // every process of that image.
    if (ownDirectory_) endProcessesRunning(exe_);
}

bool Supervision::start() {
    startError_ = supervisor_->Run(context_);
    return !startError_;
}

// Children are told by image alone, so those of another Supervision with the same exe_ count too.
bool Supervision::running() const { return !childrenRunning(exe_).empty(); }

bool Supervision::stop(std::chrono::milliseconds timeout) {
    // This must come before the cancellation, so that a daemon's own end is still logged as such.
    // The destructor repeats all three calls after a case's own stop().
    supervisor_->logEndBeforeClose(timeout);
    cancel_();
    return supervisor_->join(timeout);
}

}  // namespace qvl_test
