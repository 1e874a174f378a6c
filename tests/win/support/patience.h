// How long a test waits for what should come soon.
#pragma once

#include <chrono>

namespace qvl_test {

// Generous: Wine starts a process in tens of milliseconds, but a loaded
// machine may take much longer. Only a failing test waits this long.
inline constexpr std::chrono::seconds kPatience{30};

}  // namespace qvl_test
