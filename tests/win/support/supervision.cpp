#include "tests/win/support/supervision.h"

#include <cstdlib>
#include <string>

namespace qvl_test {

unsigned long numberAfter(const std::string& line, const std::string& prefix) {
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

bool Supervision::stop(std::chrono::milliseconds timeout) {
    cancel_();
    return supervisor_->waitRunEnded(timeout);
}

}  // namespace qvl_test
