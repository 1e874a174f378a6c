// Starting a thread as an operation that can fail like any other.
#pragma once

#include <functional>
#include <thread>

#include "platform/core/error.h"

namespace platform {

// Starts a thread running its argument, or says why it could not.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()>)>;

// std::thread's start, with the std::system_error it throws when the system
// cannot create a thread turned into the error.
[[nodiscard]] Result<std::thread> startThread(std::function<void()> body);

// The error of a thread start the thread library refused with `code` (an
// errno value, as std::system_error carries it).
[[nodiscard]] Error threadStartError(int code);

}  // namespace platform
