// The output relay when a call it makes fails: it reports the failure or
// ends, and either way lets go of the pipes (a daemon or grandchild writing
// to them then sees them closed), and nothing waits for ever.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/support/faults/fault_control.h"
#include "platform/win/system_error.h"
#include "tests/win/support/relayed_pipes.h"

namespace qvl_test {
namespace {


struct RelayFault {
    const char* what;
    platform::win::FaultSite site;
    DWORD code;
    bool openFails;  // else the relay runs, and the fault meets it
};

void PrintTo(const RelayFault& fault, std::ostream* os) { *os << fault.what; }

class RelayFaults : public ::testing::TestWithParam<RelayFault> {};

TEST_P(RelayFaults, TheRelayFailsOrEndsAndLetsGoOfThePipes) {
    const RelayFault& fault = GetParam();
    const platform::win::faults::ScopedFault armed(fault.site, 1, fault.code);
    RelayedPipes pipes;
    if (fault.openFails) {
        ASSERT_FALSE(pipes.opened());
        EXPECT_EQ(pipes.error().code(), platform::ErrorCode::win32(fault.code));
        EXPECT_EQ(pipes.error().message(), platform::win::systemMessage(fault.code));
    } else {
        ASSERT_TRUE(pipes.opened()) << pipes.error().message();
        // Both pipes held open and idle once the daemon has ended: each is
        // given up at once, which cancels its read; or the wait fails.
        ASSERT_TRUE(pipes.write(RelayedPipes::kOut, "before\n"));
        pipes.endDaemon();
        const auto ended = pipes.relay();
        if (fault.site == platform::win::FaultSite::ProcessWait) {
            ASSERT_FALSE(ended.ok());
            EXPECT_EQ(ended.error().code(), platform::ErrorCode::win32(fault.code));
        } else {
            ASSERT_TRUE(ended.ok()) << ended.error().message();
            EXPECT_EQ(pipes.lines(), std::vector<std::string>{"before"});
        }
    }
    EXPECT_FALSE(pipes.write(RelayedPipes::kOut, "later\n")) << "the stdout pipe is still held";
    EXPECT_FALSE(pipes.write(RelayedPipes::kErr, "later\n")) << "the stderr pipe is still held";
}

INSTANTIATE_TEST_SUITE_P(Calls, RelayFaults,
                         ::testing::Values(RelayFault{"PipeReadEvent", platform::win::FaultSite::PipeReadEvent,
                                                      ERROR_NOT_ENOUGH_MEMORY, true},
                                           RelayFault{"PipeReadCancel", platform::win::FaultSite::PipeReadCancel,
                                                      ERROR_INVALID_HANDLE, false},
                                           RelayFault{"RunWait", platform::win::FaultSite::ProcessWait,
                                                      ERROR_INVALID_HANDLE, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

}  // namespace
}  // namespace qvl_test
