/*
 * Finds event reports in a growing log file by reading it whole and parsing it again on each look.
 * skipToEnd() sets two marks, a byte offset for readNew() and a report count for waitForEvent(),
 * so that both pass over what came before; open() calls it once at the start.
 */
#include "tests/win/support/services_log.h"

#include <thread>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/environment.h"
#include "tests/win/support/event_trace.h"
#include "tests/win/support/files.h"

namespace qvl_test {

std::optional<ServicesLog> ServicesLog::open() {
    const auto path = environmentVariable(L"QVL_WINE_SERVICES_LOG");
    if (!path || path->empty()) return std::nullopt;
    ServicesLog log(windowsPath(*path));
    log.skipToEnd();
    return log;
}

std::string ServicesLog::completeLines() const {
    std::string content = readWholeFile(path_);
    // Drops a last line still being written: "a\nb" becomes "a\n", and text without a newline
    // becomes empty.
    content.erase(content.rfind('\n') == std::string::npos ? 0 : content.rfind('\n') + 1);
    return content;
}

// Reports are counted over the whole log, so a skip between a report's
// argument line and its string cannot cut one in two.
void ServicesLog::skipToEnd() {
    const std::string content = completeLines();
    startByte_ = content.size();
    const auto reports = parseReportTrace(content);
    // A trace that does not parse sets the mark to 0; waitForEvent() parses afresh and returns the
    // error if it persists.
    startReport_ = reports.ok() ? reports.value().size() : 0;
}

std::string ServicesLog::readNew() const {
    const std::string content = readWholeFile(path_);
    return content.size() > startByte_ ? content.substr(startByte_) : std::string();
}

testing::AssertionResult ServicesLog::waitForEvent(std::uint16_t type, std::uint32_t eventId,
                                                   std::string_view text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto reports = parseReportTrace(completeLines());
        if (!reports.ok()) return testing::AssertionFailure() << reports.error().message();
        for (std::size_t i = startReport_; i < reports.value().size(); ++i) {
            if (reportIs(reports.value()[i], type, eventId, text)) return testing::AssertionSuccess();
        }
        // Checked after the search, so the log is read at least once even with a limit of 0, and
        // again after the last sleep.
        if (std::chrono::steady_clock::now() > deadline) {
            return testing::AssertionFailure() << "no report of type " << type << ", id " << eventId << " with \""
                                               << text << "\" in " << reports.value().size() - startReport_
                                               << " reports in the services log";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace qvl_test
