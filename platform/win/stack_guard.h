// The stack protector's canary and its failure handler, in place of the
// runtime's (GCC's libssp). libssp seeds the canary in a global constructor
// through CryptAcquireContextA, which loads a cryptographic provider and
// with it nine more system libraries (rsaenh, crypt32, bcrypt, user32,
// gdi32...) before main, and so before the host restricts where DLLs are
// looked for (dll_search.h). Here the canary is seeded at the image's entry
// point (stack_guard_exe_entry.cpp, stack_guard_dll_entry.cpp), before the
// runtime starts and so before any protected function runs, from
// RtlGenRandom in advapi32, which the host imports anyway: no library is
// loaded for it.
//
// A shipped binary gets both through qvl_shipped_binary (cmake/release.cmake);
// the files are built without the stack protector, as they set it up.
#pragma once

namespace platform::win {

// Gives the canary its value for this process; called once, first.
void seedStackGuard() noexcept;

}  // namespace platform::win
