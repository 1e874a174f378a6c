/*
 * Turns Wine's debug output into a list of event reports. Lines that do not name ReportEventW are
 * skipped; a call line appends a report and makes it the open one of its thread, and a string line
 * adds its text to the report open for the same thread. A call must therefore come before its
 * strings, while threads may interleave. The first line of another shape ends the parse with an
 * error that quotes it.
 */
#include "tests/win/support/event_trace.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace qvl_test {

namespace {

constexpr std::string_view kCall = ":fixme:advapi:ReportEventW (";
constexpr std::string_view kCallEnd = "): stub";
constexpr std::string_view kString = ":eventlog:ReportEventW L\"";
constexpr std::string_view kCut = "...";

bool isHex(std::string_view digits) {
    // Without this an empty field would pass, as the loop finds no bad digit.
    if (digits.empty()) return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// "0x" and exactly `width` hex digits, as Wine's "0x%04x" / "0x%08lx".
std::optional<std::uint32_t> prefixedHex(std::string_view field, std::size_t width) {
    // For width 4, "0x0004" passes and "0x4" does not. The widths used are 4 and 8, so the value
    // fits 32 bits.
    if (field.size() != width + 2 || field.substr(0, 2) != "0x" || !isHex(field.substr(2))) return std::nullopt;
    // Copied into a string because strtoul needs a terminating NUL, which a view does not promise.
    return static_cast<std::uint32_t>(std::strtoul(std::string(field.substr(2)).c_str(), nullptr, 16));
}

// The parts are views into `text`, which must outlive them. Empty parts are kept: "a,,b" gives
// three, and a trailing newline gives a last empty line.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The arguments between "(" and "): stub": handle, type, category, event
// id, SID, string count, data size, strings, data.
std::optional<TracedReport> parseArguments(std::string_view arguments) {
    const std::vector<std::string_view> fields = split(arguments, ',');
    // Handle, SID, strings and data are pointers, written as bare hex without "0x".
    if (fields.size() != 9 || !isHex(fields[0]) || !isHex(fields[4]) || !isHex(fields[7]) || !isHex(fields[8])) {
        return std::nullopt;
    }
    const auto type = prefixedHex(fields[1], 4);
    const auto category = prefixedHex(fields[2], 4);
    const auto eventId = prefixedHex(fields[3], 8);
    const auto stringCount = prefixedHex(fields[5], 4);
    const auto dataSize = prefixedHex(fields[6], 8);
    if (!type || !category || !eventId || !stringCount || !dataSize) return std::nullopt;
    TracedReport report;
    report.type = static_cast<std::uint16_t>(*type);
    report.category = static_cast<std::uint16_t>(*category);
    report.eventId = *eventId;
    // A null SID is written as all zeros, so one other digit means that a SID was passed.
    report.userSid = fields[4].find_first_not_of('0') != std::string_view::npos;
    report.stringCount = static_cast<std::uint16_t>(*stringCount);
    report.dataSize = *dataSize;
    return report;
}

// The level Wine writes a string of an event of `type` at.
std::string_view levelOf(std::uint16_t type) {
    if (type == 0x0001) return "err";
    if (type == 0x0002) return "warn";
    return "trace";
}

// The quoted text after `L"`: up to the last quote, with "..." after it
// when Wine cut it.
std::optional<TracedString> parseQuoted(std::string_view rest) {
    TracedString string;
    // The dots count as a cut only after the closing quote: `abc"...` is cut, while `abc..."` is a
    // whole text that ends in dots.
    if (rest.size() >= kCut.size() + 1 && rest.substr(rest.size() - kCut.size()) == kCut) {
        string.cut = true;
        rest.remove_suffix(kCut.size());
    }
    if (rest.empty() || rest.back() != '"') return std::nullopt;
    string.text = std::string(rest.substr(0, rest.size() - 1));
    return string;
}

platform::Error unexpected(std::size_t lineNumber, std::string_view line, const char* why) {
    // At most 300 characters of the line are quoted, to keep the message readable.
    return platform::Error::withMessage("Wine's event-report trace is not in the shape these tests read (Wine 8's): "
                                        "line " + std::to_string(lineNumber) + " " + why + ": " +
                                        std::string(line.substr(0, 300)));
}

}  // namespace

platform::Result<std::vector<TracedReport>> parseReportTrace(std::string_view trace) {
    std::vector<TracedReport> reports;
    // Holds indexes, not pointers, because appending to `reports` may move its elements.
    std::map<std::string, std::size_t, std::less<>> openReport;  // by thread prefix
    std::size_t lineNumber = 0;
    for (std::string_view line : split(trace, '\n')) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find("ReportEventW") == std::string_view::npos) continue;

        if (const std::size_t at = line.find(kString); at != std::string_view::npos) {
            // `at` is the colon after the level, so the search starts one before it: in
            // `0024:trace:eventlog:` it finds the colon after 0024, giving thread "0024" and level
            // "trace".
            const std::size_t levelStart = line.rfind(':', at == 0 ? 0 : at - 1);
            if (levelStart == std::string_view::npos || at == 0) return unexpected(lineNumber, line, "has no thread");
            const std::string_view thread = line.substr(0, levelStart);
            const std::string_view level = line.substr(levelStart + 1, at - levelStart - 1);
            const auto open = openReport.find(thread);
            if (open == openReport.end()) return unexpected(lineNumber, line, "is a string of no report");
            TracedReport& report = reports[open->second];
            if (level != levelOf(report.type)) return unexpected(lineNumber, line, "is at another level");
            auto string = parseQuoted(line.substr(at + kString.size()));
            if (!string) return unexpected(lineNumber, line, "has no closing quote");
            report.strings.push_back(std::move(*string));
            continue;
        }
        const std::size_t at = line.find(kCall);
        // The size check comes first so that the call's start and its end cannot overlap and the
        // lengths below cannot wrap around.
        if (at == std::string_view::npos || line.size() < at + kCall.size() + kCallEnd.size() ||
            line.substr(line.size() - kCallEnd.size()) != kCallEnd) {
            return unexpected(lineNumber, line, "names ReportEventW otherwise");
        }
        const std::size_t argumentsStart = at + kCall.size();
        auto report = parseArguments(line.substr(argumentsStart, line.size() - kCallEnd.size() - argumentsStart));
        if (!report) return unexpected(lineNumber, line, "has other arguments");
        // The size before the append is the new report's index. A later call on the same thread
        // replaces the entry, so strings go to the newest report.
        openReport[std::string(line.substr(0, at))] = reports.size();
        reports.push_back(std::move(*report));
    }
    return reports;
}

// A string of several lines is traced as several entries, so it does not match here.
bool reportIs(const TracedReport& report, std::uint16_t type, std::uint32_t eventId, std::string_view text) {
    return report.type == type && report.eventId == eventId && report.strings.size() == 1 &&
           !report.strings.front().cut && report.strings.front().text == text;
}

}  // namespace qvl_test
