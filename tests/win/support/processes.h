// Checks on the processes a test started, and the end of those it left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"
#include "tests/support/patience.h"

namespace qvl_test {

// A process id names a process only while it exists: once the process has
// ended, its id goes to the next process or thread to start (under Wine
// once 256 others have been let go), which may be another test's program.
// So an id a test learnt earlier is taken for its process only when the
// process opened by it still has the image the test knows it by.

// Whether the process with this id and image has ended (or never existed),
// waiting for it up to `timeout`.
[[nodiscard]] bool processGone(unsigned long pid, const std::wstring& imagePath,
                               std::chrono::milliseconds timeout = kPatience);

// Ends a process the test left behind, if that id still names a process
// of that image; no error if it is gone already.
void endProcess(unsigned long pid, const std::wstring& imagePath);
// Ends every process still running from the image `imagePath`.
void endProcessesRunning(const std::wstring& imagePath);

// A process of the image `imagePath`, running or ended, opened for waiting
// on and reading its exit code; invalid if there is none. An ended process
// can still be opened by its id while some process holds a handle to it
// (the service manager holds those of its services), though no snapshot
// lists it: so every id is tried, as far as Wine gives them (~0.3 s).
[[nodiscard]] platform::win::UniqueKernelHandle openProcessOfImage(const std::wstring& imagePath);

[[nodiscard]] std::wstring lowerCase(std::wstring text);
// The full path of a running process's image, lower-cased; empty if unknown.
[[nodiscard]] std::wstring imagePathOf(DWORD pid);
// Ids of running processes whose image is the file `imagePath`.
[[nodiscard]] std::vector<DWORD> processesRunning(const std::wstring& imagePath);
// Those of them that this process started.
[[nodiscard]] std::vector<DWORD> childrenRunning(const std::wstring& imagePath);
// Waits up to `limit` for at least `count` of them; the ids seen last.
[[nodiscard]] std::vector<DWORD> waitForProcesses(const std::wstring& imagePath, std::size_t count,
                                                  std::chrono::milliseconds limit);

}  // namespace qvl_test
