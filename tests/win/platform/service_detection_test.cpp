/*
 * Compares a snapshot of the running processes with what Windows reports directly for the test
 * process, then checks that this same process is not taken for one run by the service manager.
 */
#include "platform/win/service_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/win/windows_support.h"
#include "tests/win/support/processes.h"

namespace {

TEST(ProcessSnapshot, listsThisProcessWithItsImageNameAndSession) {
    const auto snapshot = platform::win::takeProcessSnapshot();
    ASSERT_TRUE(snapshot.ok()) << snapshot.error().message();
    const DWORD self = ::GetCurrentProcessId();
    const auto& processes = snapshot.value().processes;
    const auto entry = std::find_if(processes.begin(), processes.end(),
                                    [&](const platform::ProcessEntry& p) { return p.pid == self; });
    ASSERT_NE(entry, processes.end());
    // The name is lowered first, so its case in the snapshot does not matter; the test executable
    // must keep this file name for the line to pass.
    EXPECT_EQ(qvl_test::lowerCase(entry->imageName), L"platform_win_tests.exe");
    DWORD session = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(self, &session));
    EXPECT_EQ(entry->sessionId, session);
    EXPECT_NE(snapshot.value().parentPid, self);
}

TEST(ServiceDetection, aTestProgramIsNotUnderTheServiceManager) {
    const auto under = platform::win::isUnderServiceManager();
    ASSERT_TRUE(under.ok()) << under.error().message();
    EXPECT_FALSE(under.value());
}

}  // namespace
