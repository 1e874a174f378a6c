// Process starts of the tests and fixtures under Wine, which now and then
// cannot start a process at all: Wine's loader (this Wine has no
// preloader to reserve the address first) finds the fixed address of the
// shared user data page already taken by its own heap, which the kernel
// places at random, and the new process ends before it runs; the
// CreateProcess that made it fails with ERROR_INTERNAL_ERROR. Exactly that
// failure is repeated, a few times and each time logged; any other
// outcome stands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win/windows_support.h"

namespace qvl_test {

inline constexpr int kProcessStartAttempts = 3;

// Whether a start that failed with `error` at attempt `attempt` (counted
// from 1) is made again.
[[nodiscard]] constexpr bool repeatProcessStart(DWORD error, int attempt) {
    return error == ERROR_INTERNAL_ERROR && attempt < kProcessStartAttempts;
}

enum class RepeatLog {
    StandardErrorAndFile,
    // For the fixtures: their standard error is what the tests read.
    FileOnly,
};

// Calls `start`, which starts `program` and returns ERROR_SUCCESS or the
// error it failed with, again while repeatProcessStart() says so. Each
// repeat is logged on standard error (unless FileOnly) and appended to the
// file QVL_REPEATED_STARTS_LOG names (a unix path), if it is set. Returns
// the last outcome.
[[nodiscard]] DWORD startRepeatingWineFailures(std::wstring_view program, const std::function<DWORD()>& start,
                                               RepeatLog log = RepeatLog::StandardErrorAndFile);

// CreateProcessW(application, commandLine, no security attributes, handles
// inherited, flags, environment, directory, startup, info) through
// startRepeatingWineFailures(): ERROR_SUCCESS or the error of the last start.
[[nodiscard]] DWORD createProcessRepeatingWineFailures(const wchar_t* application, std::wstring& commandLine,
                                                       const STARTUPINFOW& startup, PROCESS_INFORMATION& info,
                                                       RepeatLog log = RepeatLog::StandardErrorAndFile,
                                                       DWORD flags = 0, void* environment = nullptr,
                                                       const wchar_t* directory = nullptr);

}  // namespace qvl_test
