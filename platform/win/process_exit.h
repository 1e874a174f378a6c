// Ending the process once no other thread of it is still on its way out.
//
// Under Wine a process that ends while another of its threads is itself
// ending is now and then killed by a signal (exit status 139 or 137) rather
// than ending with its code: ExitProcess has the server end every thread
// still alive, and a thread caught between its own exit and its end does
// not survive that, nor does the process (a core dump shows the main thread
// in NtTerminateProcess and the ending threads in pthread_exit's unwind, at
// an address that is no code). A thread that is blocked, or already gone,
// is safe: a program whose 16 threads end just as it calls ExitProcess was
// killed in 19 of 3,200 runs, in none of 3,200 when it first waited for
// them, and in none of 4,800 with its threads blocked for good. So the end waits, bounded, for the threads still
// finishing (a supervisor's run, the console's control routine, a service
// dispatcher that has just returned).
#pragma once

#include <chrono>

namespace platform::win {

// How long the end waits in all for the other threads to be gone; one that
// is blocked for good (inside a call that does not return) is ended with
// the process after that.
inline constexpr std::chrono::milliseconds kThreadEndWait{2000};

// Notes the calling thread as one the end waits for: called first by every
// thread the host starts, and by the system's threads that run its code (a
// console control routine, a service's main), each time.
void noteThreadOfOurs();

// Waits up to `limit` in all until every noted thread other than the
// calling one has ended, looking again for threads that the ending ones
// noted.
void waitForThreadsOfOurs(std::chrono::milliseconds limit);

// Waits for the noted threads (kThreadEndWait), then ends the process with
// `code` by ExitProcess: static objects are not destroyed, so a thread that
// is still blocked never meets one being torn down.
[[noreturn]] void exitProcess(unsigned code);

}  // namespace platform::win
