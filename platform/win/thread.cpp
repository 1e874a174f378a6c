#include "platform/win/thread.h"

#include <string>
#include <system_error>
#include <utility>

#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"

namespace platform::win {

Result<std::thread> startThread(std::function<void()> body) {
    // The thread library makes the system call; this point stands in for it.
    if (!QVL_FAULT_POINT("CreateThread", FALSE, TRUE)) return lastError();
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return Error::withMessage(std::string("could not start a thread: ") + e.what(),
                                  static_cast<std::uint32_t>(e.code().value()));
    }
}

}  // namespace platform::win
