#include "platform/core/thread_start.h"

#include <string>
#include <system_error>
#include <utility>

namespace platform {

Result<std::thread> startThread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return Error::withMessage(std::string("could not start a thread: ") + e.what(),
                                  static_cast<std::uint32_t>(e.code().value()));
    }
}

Error threadStartError(int code) {
    return Error::withMessage("could not start a thread: " + std::generic_category().message(code),
                              static_cast<std::uint32_t>(code));
}

}  // namespace platform
