// Starting a thread as an operation that can fail like any other.
#pragma once

#include <functional>
#include <thread>

#include "platform/core/error.h"

namespace platform::win {

// The threads below note themselves for the process's end to wait for
// (process_exit.h).

// A thread running `body`, or the error that kept it from starting (the
// system could not create one) instead of an exception.
[[nodiscard]] Result<std::thread> startThread(std::function<void()> body);

// Starts `body` on a thread nobody waits for, or says why it could not.
// The thread is created detached: detaching a running one races with its end.
[[nodiscard]] Error startDetachedThread(std::function<void()> body);

}  // namespace platform::win
