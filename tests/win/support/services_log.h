// The standard error of Wine's service processes (the harness's
// QVL_WINE_SERVICES_LOG), where the event reports of every service under
// test are traced: what the tests read in place of the event log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qvl_test {

class ServicesLog {
public:
    // Empty when the suite runs without the harness's log.
    [[nodiscard]] static std::optional<ServicesLog> open();
    // Later waits look only at what is written from here on.
    void skipToEnd();
    // Waits up to `limit` for a report of `type` (EVENTLOG_INFORMATION_TYPE,
    // EVENTLOG_ERROR_TYPE) and `eventId` with the one insertion string
    // `text` (as Wine traces it: printable ASCII shows as itself). A
    // failure says why not: not in time, or a trace of another shape.
    [[nodiscard]] testing::AssertionResult waitForEvent(std::uint16_t type, std::uint32_t eventId, std::string_view text,
                                           std::chrono::milliseconds limit) const;
    // What was written since the start, for a failure's message.
    [[nodiscard]] std::string readNew() const;

private:
    explicit ServicesLog(std::wstring path) : path_(std::move(path)) {}
    // The log's complete lines.
    [[nodiscard]] std::string completeLines() const;

    std::wstring path_;
    std::size_t startByte_ = 0;
    std::size_t startReport_ = 0;
};

}  // namespace qvl_test
