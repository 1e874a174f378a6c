#include "platform/win/stack_guard.h"

#include <cstdint>

#include "platform/core/stack_guard_value.h"
#include "platform/win/windows_support.h"

// The names the compilers' -fstack-protector code refers to: every
// protected function copies the canary into its frame on entry and calls
// the handler when the copy has changed on its way out. Defined here, the
// linker never takes libssp's, nor its constructor.
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compilers' name
std::uintptr_t __stack_chk_guard = 0;
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compilers' name
[[noreturn]] void __stack_chk_fail();
}

namespace platform::win {

void seedStackGuard() noexcept {
    std::uint64_t random = 0;
    const bool haveRandom = ::RtlGenRandom(&random, sizeof random) != FALSE;
    // Should the system's generator ever fail, what MSVC's runtime seeded its
    // cookie from for years: times, ids and where the stack lies.
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    const core::StackGuardSources sources{
        .random = random,
        .haveRandom = haveRandom,
        .time = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime,
        .counter = static_cast<std::uint64_t>(counter.QuadPart),
        .ids = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) | ::GetCurrentThreadId(),
        .stackAddress = reinterpret_cast<std::uintptr_t>(&random),
    };
    __stack_chk_guard = static_cast<std::uintptr_t>(core::stackGuardValue(sources));
}

}  // namespace platform::win

// A protected function's frame was overwritten: its return address can no
// longer be trusted, nor anything else of this process. It ends at once,
// with the status Windows gives a failed stack cookie check, running no
// handler, no exit routine and no DLL's detach; the line on standard error
// is for a console (a service has none).
void __stack_chk_fail() {
    static constexpr char message[] = "*** stack smashing detected ***: terminated\n";
    DWORD written = 0;
    (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
    (void)::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
    __builtin_trap();
}
