// Checks on the processes a test started, and the end of those it left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/windows_support.h"
#include "tests/win/support/patience.h"

namespace qvl_test {

// Whether the process with this id has ended (or never existed), waiting
// for it up to `timeout`.
[[nodiscard]] bool processGone(unsigned long pid, std::chrono::milliseconds timeout = kPatience);

// Ends a process the test left behind; no error if it is gone already.
void killProcess(unsigned long pid);

[[nodiscard]] std::wstring lowerCase(std::wstring text);
// The full path of a running process's image, lower-cased; empty if unknown.
[[nodiscard]] std::wstring imagePathOf(DWORD pid);
// Ids of running processes whose image is the file `imagePath`.
[[nodiscard]] std::vector<DWORD> processesRunning(const std::wstring& imagePath);
// Waits up to `limit` for at least `count` of them; the ids seen last.
[[nodiscard]] std::vector<DWORD> waitForProcesses(const std::wstring& imagePath, std::size_t count,
                                                  std::chrono::milliseconds limit);

}  // namespace qvl_test
