// The names of the host's output pipes, and when a name refused at either
// end is worth another try under a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/error.h"

namespace platform {

// The part of a name no one can guess: 128 bits from the system's random
// generator.
inline constexpr std::size_t kPipeNameRandomBytes = 16;
using PipeNameRandom = std::array<std::uint8_t, kPipeNameRandomBytes>;

// How many names a pipe's creation tries before it gives up.
inline constexpr unsigned kPipeNameAttempts = 4;

// \\.\pipe\quarvel-output-<process id>-<the random bytes in lower-case hex>.
[[nodiscard]] std::wstring outputPipeName(std::uint32_t processId, const PipeNameRandom& random);

// Whether attempt `attempt` (from 1) that failed with `code` is followed by
// one under a new name (only a Win32 error can say the name was taken): the name was taken, either by
// a pipe of someone else's (with the first-instance flag Windows reports it
// as access denied, Wine as busy) or by a client that connected to ours
// before our own writing end did (busy).
[[nodiscard]] bool retryWithNewPipeName(ErrorCode code, unsigned attempt);

}  // namespace platform
