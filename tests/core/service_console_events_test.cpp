#include "platform/core/service_console_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

namespace console = platform::console;

struct EventCase {
    const char* name;
    std::uint32_t ctrlType;
    bool handled;
};

class ServiceConsoleEvents : public testing::TestWithParam<EventCase> {};

// Taking log-off or shutdown as handled is what would end the service.
TEST_P(ServiceConsoleEvents, onlyAnInterruptIsTakenAsHandled) {
    const EventCase& c = GetParam();
    EXPECT_EQ(platform::serviceHandlesConsoleEvent(c.ctrlType), c.handled);
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceConsoleEvents,
                         testing::Values(EventCase{"CtrlC", console::kCtrlC, true},
                                         EventCase{"CtrlBreak", console::kCtrlBreak, true},
                                         EventCase{"Close", console::kClose, false},
                                         EventCase{"Logoff", console::kLogoff, false},
                                         EventCase{"Shutdown", console::kShutdown, false},
                                         // Codes with no event today: not ours to decide.
                                         EventCase{"Unassigned3", 3, false},
                                         EventCase{"Unassigned7", 7, false}),
                         [](const testing::TestParamInfo<EventCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
