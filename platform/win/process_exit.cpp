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

// The noted threads that may not have ended yet. Never destroyed: threads
// note themselves until the process ends.
struct NotedThreads {
    std::mutex mutex;
    std::vector<OpenThread> threads;
};
NotedThreads& noted() {
    static auto* threads = new NotedThreads();
    return *threads;
}

bool ended(const OpenThread& thread) { return ::WaitForSingleObject(thread.handle.get(), 0) == WAIT_OBJECT_0; }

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
    HANDLE self = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, SYNCHRONIZE,
                           FALSE, 0)) {
        return;  // not waited for at the end, as before this list
    }
    UniqueKernelHandle handle(self);
    NotedThreads& list = noted();
    const std::lock_guard<std::mutex> lock(list.mutex);
    // Ended ones go, so the list holds about the threads that run; a thread
    // noted again is kept once.
    std::erase_if(list.threads, [](const OpenThread& thread) { return ended(thread); });
    if (std::any_of(list.threads.begin(), list.threads.end(), [id](const OpenThread& t) { return t.id == id; })) return;
    list.threads.push_back({id, std::move(handle)});
}

void waitForThreadsOfOurs(std::chrono::milliseconds limit) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    const DWORD current = ::GetCurrentThreadId();
    for (;;) {
        std::vector<OpenThread> running;
        {
            NotedThreads& list = noted();
            const std::lock_guard<std::mutex> lock(list.mutex);
            std::erase_if(list.threads, [](const OpenThread& thread) { return ended(thread); });
            for (const OpenThread& thread : list.threads) {
                if (thread.id == current) continue;
                HANDLE copy = nullptr;
                if (::DuplicateHandle(::GetCurrentProcess(), thread.handle.get(), ::GetCurrentProcess(), &copy, 0,
                                      FALSE, DUPLICATE_SAME_ACCESS)) {
                    running.push_back({thread.id, UniqueKernelHandle(copy)});
                }
            }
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
        bool anyNew = false;
        for (const OpenThread& thread : otherThreads()) {
            anyNew = waitedFor.insert(thread.id).second || anyNew;
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) return;
            // A thread still running at the deadline is ended with the
            // process: nothing more to do about it here.
            (void)::WaitForSingleObject(thread.handle.get(), static_cast<DWORD>(deadline - now));
        }
        if (!anyNew) return;
    }
}

void exitProcess(unsigned code) {
    waitForThreadsOfOurs(kThreadEndWait);
    ::ExitProcess(code);
}

}  // namespace platform::win
