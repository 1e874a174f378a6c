// Fault points at the Windows boundary, so tests can run the paths taken
// when a system call fails. Each point is one of the sites in fault_site.h.
//
// A call whose failure changes what the host does is written as
//     QVL_FAULT_POINT(FaultSite::StdinPipe, FALSE, ::CreatePipe(...))
// or, for calls that return their error code,
//     QVL_FAULT_STATUS(FaultSite::EventSourceKeyCreate, ::RegCreateKeyExW(...))
// and a failure made where no call of ours is (inside a library) as
//     if (QVL_FAULT_FORCED(FaultSite::ThreadStart)) return lastError();
// In the shipped build the first two are exactly the call and the third is
// false. In a test build (QVL_FAULT_POINTS defined) an armed point skips
// the call: the first sets the last error to the armed code and yields the
// failure value, the second yields the code, the third sets the last error
// and yields true. What arms them, and counts them, is the tests' own
// (tests/win/support/faults/fault_control.h), linked into the test builds
// only.
#pragma once

#include "platform/win/fault_site.h"
#include "platform/win/windows_support.h"

#if defined(QVL_FAULT_POINTS)

namespace platform::win::faults {

namespace detail {
// `site` was reached: whether it fails, and with which code.
[[nodiscard]] bool shouldFail(FaultSite site, DWORD& code) noexcept;
}  // namespace detail

}  // namespace platform::win::faults

#define QVL_FAULT_POINT(site, failureValue, call)                                                  \
    ([&]() -> decltype(call) {                                                                     \
        DWORD qvlFaultCode = 0;                                                                    \
        if (::platform::win::faults::detail::shouldFail((site), qvlFaultCode)) {                  \
            ::SetLastError(qvlFaultCode);                                                          \
            return failureValue;                                                                   \
        }                                                                                          \
        return (call);                                                                             \
    }())

#define QVL_FAULT_STATUS(site, call)                                                               \
    ([&]() -> decltype(call) {                                                                     \
        DWORD qvlFaultCode = 0;                                                                    \
        if (::platform::win::faults::detail::shouldFail((site), qvlFaultCode)) {                  \
            return static_cast<decltype(call)>(qvlFaultCode);                                      \
        }                                                                                          \
        return (call);                                                                             \
    }())

#define QVL_FAULT_FORCED(site)                                                                     \
    ([&]() -> bool {                                                                               \
        DWORD qvlFaultCode = 0;                                                                    \
        if (!::platform::win::faults::detail::shouldFail((site), qvlFaultCode)) return false;     \
        ::SetLastError(qvlFaultCode);                                                              \
        return true;                                                                               \
    }())

#else

// The site is still named, so a misspelt one fails the shipped build too.
#define QVL_FAULT_POINT(site, failureValue, call) ((void)(site), (call))
#define QVL_FAULT_STATUS(site, call) ((void)(site), (call))
#define QVL_FAULT_FORCED(site) ((void)(site), false)

#endif
