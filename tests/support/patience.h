// How long a test waits, one name a purpose; for the pure facilities' tests
// and the Windows tests alike.
#pragma once

#include <chrono>

namespace qvl_test {

// For what should come soon. Generous: Wine starts a process in tens of
// milliseconds, but a loaded machine may take much longer. Only a failing
// test waits this long.
inline constexpr std::chrono::seconds kPatience{30};
// For a case that makes the daemon or the host do much work first (a long
// run of lines, a reader that holds the host's output up).
inline constexpr std::chrono::seconds kLongPatience{60};

}  // namespace qvl_test
