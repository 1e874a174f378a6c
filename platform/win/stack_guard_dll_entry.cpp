// A DLL's entry point: the canary first, when the DLL is attached to the
// process, then the runtime's own entry (which starts the runtime and calls
// DllMain). Only Windows' own functions run before it, as the loader lock
// allows.
#include "platform/win/stack_guard.h"
#include "platform/win/windows_support.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE dll, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI qvlStackGuardDllEntry(HINSTANCE dll, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) platform::win::seedStackGuard();
    return DllMainCRTStartup(dll, reason, reserved);
}
