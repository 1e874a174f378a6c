#include "platform/win/thread.h"

#include <utility>

#include "platform/core/thread_start.h"
#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"

namespace platform::win {

Result<std::thread> startThread(std::function<void()> body) {
    // The thread library makes the system call; this point stands in for it.
    if (!QVL_FAULT_POINT("CreateThread", FALSE, TRUE)) return lastError();
    return platform::startThread(std::move(body));
}

}  // namespace platform::win
