// The entry of the Windows test programs. Once the results are written the
// process ends as the host itself ends (platform/win/process_exit.h): the
// threads a test leaves to wind down by themselves (a supervisor's run or
// restart that is still finishing, as in the host) are waited for, bounded,
// all of them, as the tests start threads of their own too, and those still
// blocked then are ended with the process instead of meeting the program's
// static objects while they are being destroyed.
#include <gmock/gmock.h>

#include <cstdio>

#include "platform/win/process_exit.h"
#include "platform/win/windows_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    platform::win::waitForOtherThreads(platform::win::kThreadEndWait);
    ::ExitProcess(static_cast<UINT>(result));
}
