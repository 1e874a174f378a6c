// The entry of the Windows test programs. Once the results are written the
// process ends with ExitProcess, as the host itself ends: threads a test
// leaves to wind down by themselves (a supervisor's run or restart that is
// still finishing, as in the host) are ended with the process instead of
// meeting the program's static objects while they are being destroyed.
#include <gmock/gmock.h>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace {

using platform::win::UniqueKernelHandle;

struct OpenThread {
    DWORD id;
    UniqueKernelHandle handle;
};

// The other threads of this process, opened for waiting on.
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

// Under Wine a process that ends while another of its threads is ending by
// itself is now and then killed by a signal (exit status 139 or 137) rather
// than ending with its code: a plain program whose threads return just as
// it calls ExitProcess met that in 15 of 1,500 runs under load, and in none
// of 1,500 when it first waited for them. So the threads still finishing
// are waited for, up to `limitMs` in all; one a test left blocked for good
// (a console watcher, a hung handler) is ended with the process, which is
// safe: 1,500 runs with threads blocked at the end met no such kill.
void waitForOtherThreads(DWORD limitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + limitMs;
    // A thread that ends may have started another (a restart): looked at
    // again until no thread is new.
    std::set<DWORD> waitedFor;
    for (;;) {
        bool anyNew = false;
        for (const OpenThread& thread : otherThreads()) {
            anyNew = waitedFor.insert(thread.id).second || anyNew;
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) return;
            (void)::WaitForSingleObject(thread.handle.get(), static_cast<DWORD>(deadline - now));
        }
        if (!anyNew) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    waitForOtherThreads(2000);
    ::ExitProcess(static_cast<UINT>(result));
}
