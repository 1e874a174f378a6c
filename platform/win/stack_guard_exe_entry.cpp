// An executable's entry point: the canary first, then the runtime's own
// entry (which starts the C and C++ runtime and calls main).
#include "platform/win/stack_guard.h"

extern "C" int mainCRTStartup();

extern "C" int qvlStackGuardExeEntry() {
    platform::win::seedStackGuard();
    return mainCRTStartup();
}
