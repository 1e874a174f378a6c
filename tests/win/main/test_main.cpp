// The entry of the Windows test programs. Once the results are written the
// process ends as the host itself ends (platform/win/process_exit.h): the
// threads a test leaves to wind down by themselves (a supervisor's run or
// restart that is still finishing, as in the host) are waited for, bounded,
// all of them, as the tests start threads of their own too, and those still
// blocked then are ended with the process instead of meeting the program's
// static objects while they are being destroyed.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/win/process_exit.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace {

using platform::win::UniqueKernelHandle;

struct OtherThread {
    DWORD id;
    UniqueKernelHandle handle;
};

// The other threads of this process, opened for waiting on. A thread that
// cannot be opened has ended already.
std::vector<OtherThread> otherThreads() {
    std::vector<OtherThread> threads;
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

// Waits up to `limit` in all until every other thread of this process has
// ended, noted or not, looking again for threads that the ending ones
// started (a restart that was under way).
void waitForOtherThreads(std::chrono::milliseconds limit) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    std::set<DWORD> waitedFor;
    for (;;) {
        const std::vector<OtherThread> threads = otherThreads();
        bool anyNew = false;
        for (const OtherThread& thread : threads) anyNew = waitedFor.insert(thread.id).second || anyNew;
        for (const OtherThread& thread : threads) {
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
    waitForOtherThreads(platform::win::kThreadEndWait);
    ::ExitProcess(static_cast<UINT>(result));
}
