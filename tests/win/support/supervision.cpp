#include "tests/win/support/supervision.h"

#include <string>
#include <utility>

#include "platform/core/process_errors.h"
#include "platform/core/utf.h"
#include "winservice/host_texts.h"

namespace qvl_test {

std::string missingDaemonText(const std::wstring& path) {
    return winservice::serviceExitedText(platform::executableNotFoundError(platform::utf16ToUtf8(path)));
}

std::string unstartableDaemonPrefix(const std::wstring& path) {
    return winservice::serviceExitedText(
        platform::processCreationError(platform::utf16ToUtf8(path), platform::Error::withMessage("")));
}

Supervision::Supervision(std::wstring exe, std::vector<std::wstring> args, std::chrono::milliseconds restartDelay,
                         std::shared_ptr<platform::LogSink> logTo) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    context_ = context;
    cancel_ = cancel;
    if (!logTo) logTo = sink_;
    supervisor_ = winservice::newChildProcess(std::move(exe), std::move(logTo), std::move(args), restartDelay);
}

Supervision::~Supervision() { (void)stop(); }

bool Supervision::stop(std::chrono::milliseconds timeout) {
    cancel_();
    return supervisor_->waitRunEnded(timeout);
}

}  // namespace qvl_test
