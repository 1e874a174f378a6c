// A thread that cannot be started is an error value, not an exception.
#include <atomic>

#include <gtest/gtest.h>

#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"

namespace qvl_test {
namespace {

TEST(StartThread, RunsTheBodyOrReturnsTheErrorWithoutRunningIt) {
    std::atomic<int> runs{0};
    {
        const platform::win::faults::ScopedFault fault("CreateThread", 1, ERROR_NOT_ENOUGH_MEMORY);
        auto failed = platform::win::startThread([&runs] { ++runs; });
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().code(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(failed.error().message(), platform::win::systemMessage(ERROR_NOT_ENOUGH_MEMORY));
    }
    auto started = platform::win::startThread([&runs] { ++runs; });
    ASSERT_TRUE(started.ok()) << started.error().message();
    started.value().join();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace qvl_test
