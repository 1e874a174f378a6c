// How long a test waits, one name a purpose.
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

// A restart delay no case outlasts: a daemon run that ends is not followed
// by another while the case looks.
inline constexpr std::chrono::seconds kNoRestart{60};
// A restart delay short enough that a case sees several runs quickly.
inline constexpr std::chrono::milliseconds kQuickRestart{200};

}  // namespace qvl_test
