#include "platform/win/process_exit.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace platform::win {

namespace {

struct OpenThread {
    DWORD id;
    UniqueKernelHandle handle;
};

// The other threads of this process, opened for waiting on. A thread that
// cannot be opened has ended already.
std::vector<OpenThread> otherThreads() {
    std::vector<OpenThread> threads;
    const UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    const DWORD current = ::GetCurrentThreadId();
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != self || entry.th32ThreadID == current) continue;
        UniqueKernelHandle thread(::OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID));
        if (thread) threads.push_back({entry.th32ThreadID, std::move(thread)});
    }
    return threads;
}

// The ids of the noted threads that may not have ended yet: ids, not
// handles, so a thread that has ended holds nothing of the process. Never
// destroyed: threads note themselves until the process ends.
struct NotedThreads {
    std::mutex mutex;
    std::vector<DWORD> ids;
};
NotedThreads& noted() {
    static auto* threads = new NotedThreads();
    return *threads;
}

// The thread `id` of this process opened for waiting on, or none when it
// has ended (an id the system gave again to a thread of another process
// is no longer ours).
UniqueKernelHandle openIfRunning(DWORD id) {
    UniqueKernelHandle thread(::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!thread || ::GetProcessIdOfThread(thread.get()) != ::GetCurrentProcessId() ||
        ::WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0) {
        return {};
    }
    return thread;
}

// The noted threads that still run, but for the calling one; those that
// have ended leave the list. Under the list's lock.
std::vector<OpenThread> runningNoted(NotedThreads& list) {
    std::vector<OpenThread> running;
    const DWORD current = ::GetCurrentThreadId();
    std::vector<DWORD> kept;
    for (const DWORD id : list.ids) {
        if (id == current) {
            kept.push_back(id);
            continue;
        }
        UniqueKernelHandle thread = openIfRunning(id);
        if (!thread) continue;
        kept.push_back(id);
        running.push_back({id, std::move(thread)});
    }
    list.ids = std::move(kept);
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
    const DWORD id = ::GetCurrentThreadId();
    NotedThreads& list = noted();
    const std::lock_guard<std::mutex> lock(list.mutex);
    // Ended ones go, so the list holds about the threads that run; a thread
    // noted again is kept once.
    (void)runningNoted(list);  // only pruned here, nothing to wait for
    if (std::find(list.ids.begin(), list.ids.end(), id) == list.ids.end()) list.ids.push_back(id);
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

void waitForOtherThreads(std::chrono::milliseconds limit) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    // A thread that ends may have started another (a restart that was
    // under way): looked at again until no thread is new.
    std::set<DWORD> waitedFor;
    for (;;) {
        const std::vector<OpenThread> threads = otherThreads();
        bool anyNew = false;
        for (const OpenThread& thread : threads) anyNew = waitedFor.insert(thread.id).second || anyNew;
        if (!waitUntil(threads, deadline) || !anyNew) return;
    }
}

void exitProcess(unsigned code) {
    waitForThreadsOfOurs(kThreadEndWait);
    ::ExitProcess(code);
}

}  // namespace platform::win
