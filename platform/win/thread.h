// Starting a thread as an operation that can fail like any other.
#pragma once

#include <functional>
#include <thread>

#include "platform/core/error.h"

namespace platform::win {

// A thread running `body`, or the error that kept it from starting (the
// system could not create one) instead of an exception.
[[nodiscard]] Result<std::thread> startThread(std::function<void()> body);

// Starts `body` on a thread nobody waits for, or says why it could not.
// Such a thread is made detached, never detached after its start: the
// thread library's detach of a thread that is just ending, with other
// threads starting and ending beside, now and then breaks its records of
// threads (under Wine, 3 of 20 runs of 8 threads that each started and
// detached 400 crashed or met "No such process"; none of 20 with threads
// made detached).
[[nodiscard]] Error startDetachedThread(std::function<void()> body);

// Runs `body` on a thread of the system's pool, which may be one that runs
// already: the way left when no thread of one's own can be started. The
// body may block (it is flagged as long-running).
[[nodiscard]] Error runOnSystemPool(std::function<void()> body);

}  // namespace platform::win
