// A thread that cannot be started is an error value, not an exception.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/support/faults/fault_control.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/process_counts.h"

namespace qvl_test {
namespace {

TEST(StartThread, RunsTheBodyOrReturnsTheErrorWithoutRunningIt) {
    std::atomic<int> runs{0};
    {
        const platform::win::faults::ScopedFault fault(platform::win::FaultSite::ThreadStart, 1,
                                                       ERROR_NOT_ENOUGH_MEMORY);
        auto failed = platform::win::startThread([&runs] { ++runs; });
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().code(), platform::ErrorCode::win32(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(failed.error().message(), platform::win::systemMessage(ERROR_NOT_ENOUGH_MEMORY));
    }
    auto started = platform::win::startThread([&runs] { ++runs; });
    ASSERT_TRUE(started.ok()) << started.error().message();
    started.value().join();
    EXPECT_EQ(runs.load(), 1);
}

// Starts `count` detached threads whose bodies hold `held`; once all have
// run, the number of runs. Each body is let go of as its thread ends.
int runDetachedThreads(int count, const std::shared_ptr<int>& held) {
    std::atomic<int> runs{0};
    std::vector<platform::win::UniqueKernelHandle> done;
    for (int i = 0; i < count; ++i) {
        done.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!done.back()) return -1;
        const HANDLE signal = done.back().get();
        if (platform::win::startDetachedThread([held, &runs, signal] {
                ++runs;
                ::SetEvent(signal);
            })) {
            return -1;
        }
    }
    for (const auto& event : done) {
        if (::WaitForSingleObject(event.get(), 10000) != WAIT_OBJECT_0) return -1;
    }
    for (int wait = 0; wait < 1000 && held.use_count() > 1; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return runs.load();
}

// This process's handles, once at most `target` or after ~2 s: a thread
// that has run its body may still be ending, its handle open.
unsigned long handlesSettledTo(unsigned long target) {
    unsigned long handles = ownHandles();
    for (int look = 0; look < 20 && handles > target; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        handles = ownHandles();
    }
    return handles;
}

// What the body holds is let go of whether the thread ran or never
// started; threads that ran keep no handle.
TEST(StartDetachedThread, RunsTheBodyAndLetsGoOrReturnsTheErrorWithoutRunningIt) {
    auto held = std::make_shared<int>(0);
    {
        const platform::win::faults::ScopedFault fault(platform::win::FaultSite::ThreadStart, 1,
                                                       ERROR_NOT_ENOUGH_MEMORY);
        const platform::Error failed = platform::win::startDetachedThread([held] { ++*held; });
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed.code(), platform::ErrorCode::win32(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(failed.message(), platform::win::systemMessage(ERROR_NOT_ENOUGH_MEMORY));
    }
    EXPECT_EQ(held.use_count(), 1) << "the body of a thread that never started is kept";
    EXPECT_EQ(*held, 0);

    // The thread library makes a few things of its own with its first
    // threads, and keeps them: made before the counts. Under load the
    // process now and then gains one handle late and keeps it, so a handle
    // kept per thread is growth over both hundred threads.
    ASSERT_EQ(runDetachedThreads(20, held), 20);
    const unsigned long warm = ownHandles();
    ASSERT_EQ(runDetachedThreads(100, held), 100);
    const unsigned long middle = handlesSettledTo(warm);
    ASSERT_EQ(runDetachedThreads(100, held), 100);
    const unsigned long late = handlesSettledTo(middle);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(middle > warm && late > middle) << "handles after 20, 120 and 220 threads: " << warm << ", "
                                                 << middle << ", " << late;
}

}  // namespace
}  // namespace qvl_test
