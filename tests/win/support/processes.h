// Checks on the processes a test started, and the end of those it left.
#pragma once

#include <chrono>

#include "tests/win/support/patience.h"

namespace qvl_test {

// Whether the process with this id has ended (or never existed), waiting
// for it up to `timeout`.
[[nodiscard]] bool processGone(unsigned long pid, std::chrono::milliseconds timeout = kPatience);

// Ends a process the test left behind; no error if it is gone already.
void killProcess(unsigned long pid);

}  // namespace qvl_test
