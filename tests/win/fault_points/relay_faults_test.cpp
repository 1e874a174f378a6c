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
    bool startFails;  // else the relay starts, and the fault meets its end
};

void PrintTo(const RelayFault& fault, std::ostream* os) { *os << fault.what; }

class RelayFaults : public ::testing::TestWithParam<RelayFault> {};

TEST_P(RelayFaults, TheRelayFailsOrEndsAndLetsGoOfThePipes) {
    const RelayFault& fault = GetParam();
    const platform::win::faults::ScopedFault armed(fault.site, 1, fault.code);
    RelayedPipes pipes;
    if (fault.startFails) {
        ASSERT_EQ(pipes.relay(), nullptr);
        EXPECT_EQ(pipes.error().code(), platform::ErrorCode::win32(fault.code));
        EXPECT_EQ(pipes.error().message(), platform::win::systemMessage(fault.code));
    } else {
        ASSERT_NE(pipes.relay(), nullptr) << pipes.error().message();
        // Both pipes held open and idle: each is given up after the bound,
        // which cancels its read.
        ASSERT_TRUE(pipes.write(RelayedPipes::kOut, "before\n"));
        pipes.relay()->finish(platform::Context::background(), std::chrono::milliseconds(300));
        EXPECT_EQ(pipes.lines(), std::vector<std::string>{"before"});
    }
    EXPECT_FALSE(pipes.write(RelayedPipes::kOut, "later\n")) << "the stdout pipe is still held";
    EXPECT_FALSE(pipes.write(RelayedPipes::kErr, "later\n")) << "the stderr pipe is still held";
}

INSTANTIATE_TEST_SUITE_P(Calls, RelayFaults,
                         ::testing::Values(RelayFault{"ThreadStart", platform::win::FaultSite::ThreadStart,
                                                      ERROR_NOT_ENOUGH_MEMORY, true},
                                           RelayFault{"PipeReadEvent", platform::win::FaultSite::PipeReadEvent,
                                                      ERROR_NOT_ENOUGH_MEMORY, true},
                                           RelayFault{"RelayDrainOrderEvent",
                                                      platform::win::FaultSite::RelayDrainOrderEvent,
                                                      ERROR_NOT_ENOUGH_MEMORY, true},
                                           RelayFault{"RelayEndedEvent", platform::win::FaultSite::RelayEndedEvent,
                                                      ERROR_NOT_ENOUGH_MEMORY, true},
                                           RelayFault{"PipeReadCancel", platform::win::FaultSite::PipeReadCancel,
                                                      ERROR_INVALID_HANDLE, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

}  // namespace
}  // namespace qvl_test
