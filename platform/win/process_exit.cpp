#include "platform/win/process_exit.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace platform::win {

namespace {

struct OpenThread {
    DWORD id;
    UniqueKernelHandle handle;
};

// A noted thread: its id and its creation time, not a handle, so a thread
// that has ended holds nothing of the process; the time tells it from a
// later thread of this process that was given the same id.
struct NotedThread {
    DWORD id;
    ULONGLONG created;
    bool operator==(const NotedThread&) const = default;
};

// The noted threads that may not have ended yet. Never destroyed: threads
// note themselves until the process ends.
struct NotedThreads {
    std::mutex mutex;
    std::vector<NotedThread> threads;
};
NotedThreads& noted() {
    static auto* threads = new NotedThreads();
    return *threads;
}

// When `thread` was created, 0 if that cannot be had.
ULONGLONG creationTime(HANDLE thread) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32U) | created.dwLowDateTime;
}

// The noted thread opened for waiting on, or none when it has ended (its id
// given again, to a thread of another process or a later one of this).
UniqueKernelHandle openIfRunning(const NotedThread& noted) {
    UniqueKernelHandle thread(::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, noted.id));
    if (!thread || ::GetProcessIdOfThread(thread.get()) != ::GetCurrentProcessId() ||
        creationTime(thread.get()) != noted.created || ::WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0) {
        return {};
    }
    return thread;
}

// The noted threads that still run, but for the calling one; those that
// have ended leave the list. Under the list's lock.
std::vector<OpenThread> runningNoted(NotedThreads& list) {
    std::vector<OpenThread> running;
    const DWORD current = ::GetCurrentThreadId();
    std::vector<NotedThread> kept;
    for (const NotedThread& noted : list.threads) {
        if (noted.id == current) {
            kept.push_back(noted);
            continue;
        }
        UniqueKernelHandle thread = openIfRunning(noted);
        if (!thread) continue;
        kept.push_back(noted);
        running.push_back({noted.id, std::move(thread)});
    }
    list.threads = std::move(kept);
    return running;
}

// Waits for each of `threads` until `deadline`; false once it has passed.
bool waitUntil(const std::vector<OpenThread>& threads, ULONGLONG deadline) {
    for (const OpenThread& thread : threads) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return false;
        // A thread still running at the deadline is ended with the
        // process: nothing more to do about it here.
        (void)::WaitForSingleObject(thread.handle.get(), static_cast<DWORD>(deadline - now));
    }
    return true;
}

}  // namespace

void noteThreadOfOurs() {
    const NotedThread self{::GetCurrentThreadId(), creationTime(::GetCurrentThread())};
    NotedThreads& list = noted();
    const std::lock_guard<std::mutex> lock(list.mutex);
    // Ended ones go, so the list holds about the threads that run; a thread
    // noted again is kept once.
    (void)runningNoted(list);  // only pruned here, nothing to wait for
    if (std::find(list.threads.begin(), list.threads.end(), self) == list.threads.end()) list.threads.push_back(self);
}

void waitForThreadsOfOurs(std::chrono::milliseconds limit) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
        std::vector<OpenThread> running;
        {
            NotedThreads& list = noted();
            const std::lock_guard<std::mutex> lock(list.mutex);
            running = runningNoted(list);
        }
        // An ending thread may have started and noted another (a restart
        // that was under way): looked at again until none is left.
        if (running.empty() || !waitUntil(running, deadline)) return;
    }
}

void exitProcess(unsigned code) {
    waitForThreadsOfOurs(kThreadEndWait);
    ::ExitProcess(code);
}

}  // namespace platform::win
