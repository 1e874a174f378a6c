// An output pipe whose name is found taken, at the server end or at the
// writing end: made again under a new name, a few times; any other failure
// ends the creation at once.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/pipe_name.h"
#include "tests/win/support/faults/fault_control.h"
#include "platform/win/pipe.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;
using platform::win::FaultSite;

constexpr platform::win::OverlappedPipeSites kSites{FaultSite::StdoutPipeServer, FaultSite::StdoutPipeClient};
constexpr FaultSite kServer = kSites.server;
constexpr FaultSite kClient = kSites.client;

struct ClashCase {
    const char* what;
    FaultSite point;    // the end that fails
    unsigned failures;  // its first calls that fail; 0: every call
    DWORD code;
    DWORD result;          // the creation's error code, 0 if it made the pipe
    unsigned serverEnds;   // server ends tried
    unsigned writingEnds;  // writing ends tried
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.what; }

class PipeNameClash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(PipeNameClash, TakenNamesAreGivenUpForNewOnesAndNothingElseIs) {
    const ClashCase& c = GetParam();
    const unsigned serversBefore = faults::reached(kServer);
    const unsigned writersBefore = faults::reached(kClient);
    platform::win::Pipe made;
    DWORD result = 0;
    {
        std::vector<faults::Fault> failing;
        for (unsigned nth = c.failures == 0 ? 0 : 1; nth <= c.failures; ++nth) failing.push_back({c.point, nth, c.code});
        const faults::ScopedFault armed(failing);
        auto pipe = platform::win::createOverlappedReadPipe(kSites);
        if (pipe.ok()) {
            made = std::move(pipe).value();
        } else {
            // A code of another kind than Win32 shows as one no case expects.
            result = pipe.error().code().win32Value().value_or(0xFFFFFFFF);
        }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(faults::reached(kServer) - serversBefore, c.serverEnds);
    EXPECT_EQ(faults::reached(kClient) - writersBefore, c.writingEnds);
    if (c.result == 0) {
        ASSERT_TRUE(made.read && made.write);
        DWORD n = 0;
        EXPECT_TRUE(::WriteFile(made.write.get(), "x", 1, &n, nullptr)) << "the writing end is not connected";
    }
}

constexpr unsigned kAll = platform::kPipeNameAttempts;

INSTANTIATE_TEST_SUITE_P(
    Calls, PipeNameClash,
    ::testing::Values(
        // As Windows reports a name someone else's pipe holds.
        ClashCase{"ServerEndDenied", kServer, 1, ERROR_ACCESS_DENIED, 0, 2, 1},
        // As Wine reports it.
        ClashCase{"ServerEndBusy", kServer, 1, ERROR_PIPE_BUSY, 0, 2, 1},
        // Someone connected to the new pipe first.
        ClashCase{"WritingEndBusy", kClient, 1, ERROR_PIPE_BUSY, 0, 2, 2},
        ClashCase{"WritingEndDenied", kClient, 1, ERROR_ACCESS_DENIED, 0, 2, 2},
        ClashCase{"TakenUntilTheLastTry", kServer, kAll - 1, ERROR_ACCESS_DENIED, 0, kAll, 1},
        ClashCase{"ServerEndAlwaysTaken", kServer, 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, kAll, 0},
        ClashCase{"WritingEndAlwaysBusy", kClient, 0, ERROR_PIPE_BUSY, ERROR_PIPE_BUSY, kAll, kAll},
        ClashCase{"ServerEndOtherFailure", kServer, 1, ERROR_NO_SYSTEM_RESOURCES,
                  ERROR_NO_SYSTEM_RESOURCES, 1, 0},
        ClashCase{"WritingEndOtherFailure", kClient, 1, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY, 1,
                  1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

}  // namespace
}  // namespace qvl_test
