// Arming the fault points (platform/win/fault_point.h) of a test build:
// from a test's scope, or for a whole process from the text in its
// environment or in a file beside it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/win/fault_point.h"

#if !defined(QVL_FAULT_POINTS)
#error "fault control is for the builds with fault points (QVL_FAULT_POINTS)"
#endif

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

}  // namespace platform::win::faults
