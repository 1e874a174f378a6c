#include "platform/win/process_exit.h"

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

}  // namespace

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
    waitForOtherThreads(kThreadEndWait);
    ::ExitProcess(code);
}

}  // namespace platform::win
