// Named fault points at the Windows boundary, so tests can run the paths
// taken when a system call fails.
//
// A call whose failure changes what the host does is written as
//     QVL_FAULT_POINT("CreatePipe", FALSE, ::CreatePipe(...))
// or, for calls that return their error code,
//     QVL_FAULT_STATUS("RegCreateKeyExW", ::RegCreateKeyExW(...))
// In the shipped build both are exactly the call. In a test build
// (QVL_FAULT_POINTS defined) an armed point skips the call: the first sets
// the last error to the armed code and yields the failure value, the second
// yields the code.
#pragma once

#include "platform/win/windows_support.h"

#if defined(QVL_FAULT_POINTS)

#include <string_view>

namespace platform::win::faults {

// Every fault-point name is stored with this prefix, so a look at an
// executable's strings tells whether it carries fault points at all.
#define QVL_FAULT_MARKER "qvl.fault."

// Fails the `nth` call of `name` counted from now (nth 0: every call from
// now on) with `code`.
void arm(const char* name, unsigned nth, DWORD code);
void disarmAll();

// Arms from "Name:nth:code[,Name:nth:code...]" (code decimal or 0x hex);
// false, arming nothing, if the text does not parse.
[[nodiscard]] bool armFromText(std::string_view text);

// How often the point `name` was reached since the process started, failed
// or not.
[[nodiscard]] unsigned reached(const char* name);

// Arms for the scope.
class ScopedFault {
public:
    ScopedFault(const char* name, unsigned nth, DWORD code);
    ~ScopedFault();
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    unsigned id_;
};

// Holds the `nth` call of `name` (0: every call) inside the point, before
// the call is made, until release() or the end of the scope: a call that
// hangs.
class ScopedStall {
public:
    ScopedStall(const char* name, unsigned nth);
    ~ScopedStall();
    ScopedStall(const ScopedStall&) = delete;
    ScopedStall& operator=(const ScopedStall&) = delete;

    // Whether a call is held now, waiting up to `milliseconds` for one.
    [[nodiscard]] bool waitUntilHeld(DWORD milliseconds) const;
    void release();

private:
    unsigned id_;
    HANDLE held_;      // set while a call is held
    HANDLE released_;  // set once released
};

namespace detail {
// The point `markedName` was reached: whether it fails, and with which code.
[[nodiscard]] bool shouldFail(const char* markedName, DWORD& code) noexcept;
}  // namespace detail

}  // namespace platform::win::faults

#define QVL_FAULT_POINT(name, failureValue, call)                                                  \
    ([&]() -> decltype(call) {                                                                     \
        DWORD qvlFaultCode = 0;                                                                    \
        if (::platform::win::faults::detail::shouldFail(QVL_FAULT_MARKER name, qvlFaultCode)) {   \
            ::SetLastError(qvlFaultCode);                                                          \
            return failureValue;                                                                   \
        }                                                                                          \
        return (call);                                                                             \
    }())

#define QVL_FAULT_STATUS(name, call)                                                               \
    ([&]() -> decltype(call) {                                                                     \
        DWORD qvlFaultCode = 0;                                                                    \
        if (::platform::win::faults::detail::shouldFail(QVL_FAULT_MARKER name, qvlFaultCode)) {   \
            return static_cast<decltype(call)>(qvlFaultCode);                                      \
        }                                                                                          \
        return (call);                                                                             \
    }())

#else

#define QVL_FAULT_POINT(name, failureValue, call) (call)
#define QVL_FAULT_STATUS(name, call) (call)

#endif
