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
// and yields true.
#pragma once

#include "platform/win/fault_site.h"
#include "platform/win/windows_support.h"

#if defined(QVL_FAULT_POINTS)

#include <optional>
#include <string_view>
#include <vector>

namespace platform::win::faults {

// Every site's name is stored with this prefix, so a look at an
// executable's strings tells whether it carries fault points at all.
#define QVL_FAULT_MARKER "qvl.fault."

// The `nth` call of `site` fails with `code` (nth 0: every call).
struct Fault {
    FaultSite site;
    unsigned nth;
    DWORD code;
};

// The faults "Site:nth:code[,Site:nth:code...]" arms (code decimal or 0x
// hex); nullopt if the text does not parse or names no site.
[[nodiscard]] std::optional<std::vector<Fault>> faultsFromText(std::string_view text);

// How often `site` was reached since the process started, failed or not.
[[nodiscard]] unsigned reached(FaultSite site);

// Arms faults for the scope, the calls counted from its start.
class ScopedFault {
public:
    ScopedFault(FaultSite site, unsigned nth, DWORD code);
    explicit ScopedFault(const std::vector<Fault>& faults);
    ~ScopedFault();
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    std::vector<unsigned> ids_;
};

// Holds the `nth` call of `site` (0: every call) inside the point, before
// the call is made, until release() or the end of the scope: a call that
// hangs.
class ScopedStall {
public:
    ScopedStall(FaultSite site, unsigned nth);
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
