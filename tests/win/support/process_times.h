// When a process started and ended, on the system clock's scale, to set
// beside the times a test took: a daemon's exit, the event of its end and
// the next daemon's start.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"
#include "tests/win/support/processes.h"

namespace qvl_test {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;  // FILETIME's unit

inline Ticks ticksOf(const FILETIME& time) {
    return Ticks((static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// FILETIME counts from 1601, the system clock from 1970.
inline Ticks ticksOf(std::chrono::system_clock::time_point time) {
    constexpr Ticks kFrom1601To1970{116444736000000000};
    return std::chrono::duration_cast<Ticks>(time.time_since_epoch()) + kFrom1601To1970;
}

struct Lifetime {
    Ticks created{};
    Ticks exited{};
};

// Zero times if they cannot be read.
inline Lifetime lifetimeOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
    return {ticksOf(created), ticksOf(exited)};
}

// The running process `pid` of the image `imagePath`, opened for waiting on
// and reading its times; invalid if that id names no such process.
inline platform::win::UniqueKernelHandle openRunning(unsigned long pid, const std::wstring& imagePath) {
    platform::win::UniqueKernelHandle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process || imagePathOf(static_cast<DWORD>(pid)) != lowerCase(imagePath)) return {};
    return process;
}

}  // namespace qvl_test
