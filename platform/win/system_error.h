// System error codes as error values, with the system's own message text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/error.h"
#include "platform/win/windows_support.h"

namespace platform::win {

// The system's text for a Win32 error code, trailing line end removed, or
// "winapi error #N" when the system has none.
[[nodiscard]] std::string systemMessage(DWORD code);

// An error carrying `code` and its system text.
[[nodiscard]] Error systemError(DWORD code);

// Call on the line right after the failing call.
[[nodiscard]] inline Error lastError() { return systemError(::GetLastError()); }

// The system's text for an NTSTATUS, or "NTSTATUS 0x%08x" when it has none.
[[nodiscard]] Error ntStatusError(std::int32_t status);

}  // namespace platform::win
