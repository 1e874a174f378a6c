// The entry of the Windows test programs. Once the results are written the
// process ends at once, as the host itself ends: threads a test leaves to
// wind down by themselves (a supervisor's run or restart that is still
// finishing, as in the host) are ended with the process instead of meeting
// the program's static objects while they are being destroyed.
#include <gmock/gmock.h>

#include <cstdio>

#include "platform/win/windows_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(result));
}
