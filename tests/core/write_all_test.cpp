/*
 * Drives writeAll with a scripted writer: each case lists what successive calls answer, and the
 * test compares the end state, the bytes that arrived and the number of calls made. The table
 * covers full, short, failing and zero-byte writes. Empty input has its own test, since there the
 * writer must not be called at all.
 */
#include "platform/core/write_all.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// What each call of the writer does: write so many bytes (capped at what it
// is given), or fail (-1).
struct WriteCase {
    const char* what;
    std::vector<long> calls;
    WriteEnd end;
    std::string arrived;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class WriteAll : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteAll, WritesOnAfterShortWritesAndStopsOnNoProgress) {
    const WriteCase& c = GetParam();
    std::string arrived;
    std::size_t call = 0;
    const WriteEnd end = writeAll("0123456789", [&](std::string_view rest) -> std::optional<std::size_t> {
        // A call past the script records a failure and is answered as a failed write, so the index
        // stays inside the vector.
        if (call >= c.calls.size()) ADD_FAILURE() << "called again after the end";
        const long step = call < c.calls.size() ? c.calls[call++] : -1;
        if (step < 0) return std::nullopt;
        // With {3, 1, 6} this appends "012", "3" and "456789", which holds only if each call is
        // given the unwritten tail.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(step), rest.size());
        arrived.append(rest.substr(0, n));
        return n;
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(arrived, c.arrived);
    // Catches stopping early too: {7, 0} needs both calls, the second ending it as Stalled.
    EXPECT_EQ(call, c.calls.size());
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteAll,
                         ::testing::Values(WriteCase{"OneWrite", {10}, WriteEnd::Written, "0123456789"},
                                           WriteCase{"ShortWrites", {3, 1, 6}, WriteEnd::Written, "0123456789"},
                                           WriteCase{"ShortThenFailure", {4, -1}, WriteEnd::Failed, "0123"},
                                           WriteCase{"FirstFails", {-1}, WriteEnd::Failed, ""},
                                           WriteCase{"ShortThenNothing", {7, 0}, WriteEnd::Stalled, "0123456"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

TEST(WriteAll, NothingToWriteCallsNothing) {
    EXPECT_EQ(writeAll("", [](std::string_view) -> std::optional<std::size_t> {
                  ADD_FAILURE() << "called";
                  return std::nullopt;
              }),
              WriteEnd::Written);
}

}  // namespace
}  // namespace platform
