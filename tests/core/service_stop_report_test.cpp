#include "platform/core/service_stop_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::ExecuteResult;
using platform::StatusReport;
namespace svc = platform::svc;

struct StopCase {
    ExecuteResult result;
    std::uint32_t win32ExitCode;
    std::uint32_t serviceSpecificExitCode;
};

class StoppedReport : public testing::TestWithParam<StopCase> {};

TEST_P(StoppedReport, carriesTheExitCodesOfTheResult) {
    const StopCase& c = GetParam();
    const StatusReport report = platform::stoppedReport(c.result);
    EXPECT_EQ(report.state, svc::kStopped);
    EXPECT_EQ(report.acceptedControls, 0u);
    EXPECT_EQ(report.win32ExitCode, c.win32ExitCode);
    EXPECT_EQ(report.serviceSpecificExitCode, c.serviceSpecificExitCode);
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedReport,
                         testing::Values(StopCase{{false, 0}, 0, 0},
                                         // The flag alone records nothing: a clean stop.
                                         StopCase{{true, 0}, 0, 0},
                                         StopCase{{true, 1}, svc::kErrorServiceSpecific, 1},
                                         StopCase{{true, 2}, svc::kErrorServiceSpecific, 2},
                                         StopCase{{false, 5}, 5, 0},
                                         StopCase{{false, 0xFFFFFFFFu}, 0xFFFFFFFFu, 0}),
                         [](const testing::TestParamInfo<StopCase>& caseInfo) {
                             return std::string(caseInfo.param.result.serviceSpecific ? "specific" : "win32") + "_" +
                                    std::to_string(caseInfo.param.result.exitCode);
                         });

TEST(RefusedReport, recordsTheRefusalAsServiceSpecific) {
    const StatusReport report = platform::refusedReport(87);
    EXPECT_EQ(report.state, svc::kStopped);
    EXPECT_EQ(report.win32ExitCode, svc::kErrorServiceSpecific);
    EXPECT_EQ(report.serviceSpecificExitCode, 87u);
}

}  // namespace
