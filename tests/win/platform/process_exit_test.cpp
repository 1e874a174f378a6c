// The process's end waits for the threads of the host that are still
// finishing, including those an ending thread started and the system's
// threads that ran its code.
#include "platform/win/process_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/win/thread.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"
#include "tests/support/patience.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/job_process.h"
#include "tests/win/support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;
using platform::win::UniqueKernelHandle;

// Whether the thread `id` has ended (or is gone altogether).
bool threadEnded(DWORD id) {
    const UniqueKernelHandle thread(::OpenThread(SYNCHRONIZE, FALSE, id));
    return !thread || ::WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
}

// Ends a little later by itself, as a run ends after the stop it was told.
void finishLater(std::atomic<DWORD>& id, std::chrono::milliseconds after) {
    id = ::GetCurrentThreadId();
    std::this_thread::sleep_for(after);
}

TEST(ProcessExit, theWaitReturnsOnceTheHostsThreadsHaveEndedTheRestartsTheyStartedIncluded) {
    std::atomic<DWORD> first{0};
    std::atomic<DWORD> second{0};
    // Waited for from their start on: the wait comes right after it.
    ASSERT_FALSE(platform::win::startDetachedThread([&] {
        finishLater(first, 100ms);
        // A restart that was under way: started by the ending thread, after
        // the wait began.
        (void)platform::win::startDetachedThread([&] { finishLater(second, 200ms); });
    }));
    auto joinable = platform::win::startThread([] { std::this_thread::sleep_for(150ms); });
    ASSERT_TRUE(joinable.ok());
    joinable.value().detach();

    platform::win::waitForThreadsOfOurs(qvl_test::kPatience);
    EXPECT_TRUE(threadEnded(first));
    ASSERT_NE(second.load(), 0u);
    EXPECT_TRUE(threadEnded(second));
}

// The system's thread that ran the host's code (a control routine, a
// service's main) is waited for once it noted itself.
TEST(ProcessExit, aThreadThatNotedItselfIsWaitedFor) {
    std::atomic<DWORD> id{0};
    std::atomic<bool> noted{false};
    std::thread system([&] {
        platform::win::noteThreadOfOurs();
        noted = true;
        finishLater(id, 150ms);
    });
    while (!noted) std::this_thread::sleep_for(1ms);
    platform::win::waitForThreadsOfOurs(qvl_test::kPatience);
    EXPECT_TRUE(threadEnded(id));
    system.join();
}

// The end as the host takes it, in a program of its own: a noted thread
// that finishes 200 ms into the end has done all it meant to (its mark is
// written just before it returns) once the process is gone.
TEST(ProcessExit, theEndWaitsForANotedThreadThatIsStillFinishing) {
    const qvl_test::TemporaryDirectory dir;
    const std::wstring mark = dir.file(L"mark");
    const auto program = qvl_test::JobProcess::start(qvl_test::fixturePath(L"ending_thread.exe"), L"\"" + mark + L"\"", {});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.exitCode(qvl_test::kPatience), std::optional<unsigned long>(0));
    EXPECT_TRUE(qvl_test::fileExists(mark)) << "the process ended before its noted thread";
}

}  // namespace
