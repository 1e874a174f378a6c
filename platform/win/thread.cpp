#include "platform/win/thread.h"

#include <memory>
#include <utility>

#include "platform/core/thread_start.h"
#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

namespace {

// An exception that leaves the body ends the process, as with std::thread.
DWORD WINAPI runDetached(void* parameter) noexcept {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

}  // namespace

Result<std::thread> startThread(std::function<void()> body) {
    // The thread library makes the system call; this point stands in for it.
    if (!QVL_FAULT_POINT("CreateThread", FALSE, TRUE)) return lastError();
    return platform::startThread(std::move(body));
}

Error startDetachedThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The handle is not needed: closing it at once lets the thread go.
    const UniqueKernelHandle thread(
        QVL_FAULT_POINT("CreateThread", nullptr, ::CreateThread(nullptr, 0, runDetached, owned.get(), 0, nullptr)));
    if (!thread) return lastError();
    (void)owned.release();  // the thread's to delete
    return {};
}

}  // namespace platform::win
