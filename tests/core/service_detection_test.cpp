#include "platform/core/service_detection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::isServiceManagerParent;
using platform::ProcessEntry;
using platform::ProcessSnapshot;

struct DetectionCase {
    const char* what;
    ProcessSnapshot snapshot;
    bool requireSessionZero;
    bool expected;
};

const std::vector<ProcessEntry> kTable = {
    {4, L"System", 0},
    {612, L"services.exe", 0},
    {700, L"SERVICES.EXE", 0},
    {800, L"services.exe", 1},
    {900, L"explorer.exe", 1},
    {950, L"services.exe.bak", 0},
    {960, L"my-services.exe", 0},
    {970, L"services.ex", 0},
    {980, L"", 0},
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.what; }

class ServiceDetection : public testing::TestWithParam<DetectionCase> {};

TEST_P(ServiceDetection, decidesFromTheParentsEntry) {
    const DetectionCase& c = GetParam();
    EXPECT_EQ(isServiceManagerParent(c.snapshot, c.requireSessionZero), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceDetection,
    testing::Values(
        DetectionCase{"services.exe in session 0", {612, kTable}, true, true},
        DetectionCase{"letter case is ignored", {700, kTable}, true, true},
        DetectionCase{"services.exe outside session 0", {800, kTable}, true, false},
        DetectionCase{"outside session 0 without the session condition", {800, kTable}, false, true},
        DetectionCase{"a console parent", {900, kTable}, true, false},
        DetectionCase{"a console parent without the session condition", {900, kTable}, false, false},
        DetectionCase{"a longer name is not services.exe", {950, kTable}, false, false},
        DetectionCase{"a name ending in services.exe is not services.exe", {960, kTable}, false, false},
        DetectionCase{"a shorter name is not services.exe", {970, kTable}, false, false},
        DetectionCase{"an empty image name", {980, kTable}, false, false},
        DetectionCase{"the parent has ended", {1234, kTable}, false, false},
        DetectionCase{"an empty process table", {612, {}}, false, false}),
    [](const testing::TestParamInfo<DetectionCase>& caseInfo) { return "case" + std::to_string(caseInfo.index); });

}  // namespace
