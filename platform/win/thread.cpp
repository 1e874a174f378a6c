#include "platform/win/thread.h"

#include <future>
#include <memory>
#include <utility>

#if defined(__MINGW32__)
#include <pthread.h>
#endif

#include "platform/core/thread_start.h"
#include "platform/win/fault_point.h"
#include "platform/win/process_exit.h"
#include "platform/win/system_error.h"

namespace platform::win {

namespace {

// The body of a thread of ours: noted for the process's end before its
// start returns, so an end that comes right after the start waits for it.
struct NotedBody {
    std::function<void()> body;
    std::promise<void> noted;

    void operator()() {
        noteThreadOfOurs();
        noted.set_value();
        body();
    }
};

#if defined(__MINGW32__)
// An exception that leaves the body ends the process, as with std::thread.
void* runDetached(void* parameter) noexcept {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return nullptr;
}
#endif

}  // namespace

Result<std::thread> startThread(std::function<void()> body) {
    // The thread library makes the system call, out of reach: a failure
    // forced here stands for its refusal.
    if (QVL_FAULT_FORCED(FaultSite::ThreadStart)) return lastError();
    auto noted = std::make_shared<NotedBody>();
    noted->body = std::move(body);
    std::future<void> isNoted = noted->noted.get_future();
    auto started = platform::startThread([noted] { (*noted)(); });
    if (started.ok()) isNoted.wait();
    return started;
}

Error startDetachedThread(std::function<void()> body) {
    if (QVL_FAULT_FORCED(FaultSite::ThreadStart)) return lastError();
#if defined(__MINGW32__)
    // Made by the thread library, as std::thread makes its threads, only
    // detached from the start.
    auto noted = std::make_shared<NotedBody>();
    noted->body = std::move(body);
    std::future<void> isNoted = noted->noted.get_future();
    auto owned = std::make_unique<std::function<void()>>([noted] { (*noted)(); });
    pthread_attr_t attributes;
    if (const int failed = pthread_attr_init(&attributes)) return platform::threadStartError(failed);
    (void)pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);  // fails only for a state not valid
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, runDetached, owned.get());
    (void)pthread_attr_destroy(&attributes);  // fails only for attributes never made; nothing to undo
    if (failed != 0) return platform::threadStartError(failed);
    (void)owned.release();  // the thread's to delete
    isNoted.wait();
    return {};
#else
    // Elsewhere a detach only closes the thread's handle, whatever the
    // thread is doing.
    auto started = startThread(std::move(body));
    if (!started.ok()) return started.error();
    started.value().detach();
    return {};
#endif
}

}  // namespace platform::win
