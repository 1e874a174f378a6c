// Wine's trace of event reports, read back: Wine has no event log, so the
// tests see what the host reported in the debug output of ReportEventW.
//
// Wine 8 writes, on the reporting thread, one line with the call's
// arguments and then one line for each line of each insertion string, at a
// level that follows the event's type:
//   0024:fixme:advapi:ReportEventW (HANDLE,0x0004,0x0000,0x00000005,SID,0x0001,0x00000000,STRINGS,DATA): stub
//   0024:trace:eventlog:ReportEventW L"text"      (err: for errors, warn: for warnings)
// A string longer than Wine shows is cut, with "..." after its quote; an
// empty string gets no line. Any other line that names ReportEventW means a
// Wine that traces otherwise, and the trace is refused with that line, so
// such a Wine fails with a clear message rather than with missing events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace qvl_test {

struct TracedString {
    std::string text;  // as Wine writes it: printable ASCII as itself, others escaped ("\fffd")
    bool cut = false;  // Wine showed only its start
};

struct TracedReport {
    std::uint16_t type = 0;      // EVENTLOG_ERROR_TYPE 0x0001, EVENTLOG_INFORMATION_TYPE 0x0004, ...
    std::uint16_t category = 0;
    std::uint32_t eventId = 0;
    bool userSid = false;        // a SID was passed
    std::uint16_t stringCount = 0;
    std::uint32_t dataSize = 0;
    std::vector<TracedString> strings;
};

// The reports in the order they were made (per thread; threads interleave
// as their lines do), or an error naming the first line of another shape.
[[nodiscard]] platform::Result<std::vector<TracedReport>> parseReportTrace(std::string_view trace);

// Whether `report` is of `type` and `eventId` with the one insertion string
// `text`, shown whole (as Wine writes it: see TracedString).
[[nodiscard]] bool reportIs(const TracedReport& report, std::uint16_t type, std::uint32_t eventId,
                            std::string_view text);

}  // namespace qvl_test
