// Starting a thread as an operation that can fail like any other.
#pragma once

#include <functional>
#include <thread>

#include "platform/core/error.h"

namespace platform::win {

// A thread running `body`, or the error that kept it from starting (the
// system could not create one) instead of an exception.
[[nodiscard]] Result<std::thread> startThread(std::function<void()> body);

}  // namespace platform::win
