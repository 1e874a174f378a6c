// How many handles and threads a process has, as the restart benchmark and
// the leak checks count them.
#pragma once

#include "platform/win/windows_support.h"

namespace qvl_test {

// From the system handle table (NtQuerySystemInformation), as Wine answers
// GetProcessHandleCount with 0; 0 if the table cannot be read.
[[nodiscard]] unsigned long handlesOf(DWORD processId);

// This process's handles, as the system counts them or, where it answers 0
// as Wine does, probed one handle value at a time. For tests that count
// while other threads and processes come and go: under Wine the system
// handle table query can stall for minutes then.
[[nodiscard]] unsigned long ownHandles();

// From a thread snapshot; 0 if none can be taken.
[[nodiscard]] unsigned threadsOf(DWORD processId);

}  // namespace qvl_test
