#include "tests/win/support/processes.h"

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

using platform::win::UniqueKernelHandle;

bool processGone(unsigned long pid, std::chrono::milliseconds timeout) {
    const UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process) return true;
    return ::WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void killProcess(unsigned long pid) {
    const UniqueKernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process) return;
    ::TerminateProcess(process.get(), 9);
    ::WaitForSingleObject(process.get(), 5000);
}

}  // namespace qvl_test
