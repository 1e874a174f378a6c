// The texts with which a daemon run reports how it ended or why it could
// not start. Callers (the supervisor's log, tests) rely on them word for
// word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace platform {

// "exit status N": decimal below 65,536, otherwise "0x" and lower-case hex
// digits (NTSTATUS-like codes such as 0xc0000005 read better that way).
[[nodiscard]] std::string exitStatusText(std::uint32_t status);

// No error for status 0, else an error with exitStatusText.
[[nodiscard]] Error exitStatusError(std::uint32_t status);

// `text` in double quotes, each backslash and double quote preceded by a
// backslash.
[[nodiscard]] std::string quotedText(std::string_view text);

// The program file is missing: exec: "<path>": file does not exist.
[[nodiscard]] Error executableNotFoundError(std::string_view path);

// Process creation failed: fork/exec <path>: <system message>.
[[nodiscard]] Error processCreationError(std::string_view path, const Error& cause);

}  // namespace platform
