#include "installer/policy/service_binary_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "installer/policy/service_action_data.h"
#include "platform/core/utf.h"

namespace {

struct RequestCase {
    const char* name;
    std::wstring data;
    std::wstring expected{};  // the binary path it leads to, when accepted
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name << ": [" << platform::utf16ToUtf8(c.data) << "]"; }

std::string caseName(const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; }

class ServiceBinaryPathTest : public ::testing::TestWithParam<RequestCase> {};

// From what the installer hands over to the path the service gets.
TEST_P(ServiceBinaryPathTest, QuotesTheProgram) {
    const RequestCase& c = GetParam();
    const auto request = installer::parseServiceActionData(c.data);
    ASSERT_TRUE(request.ok()) << request.error().message();
    EXPECT_EQ(request.value().serviceName, L"quarvel-gateway");
    const auto path = installer::quotedServiceBinaryPath(request.value().value);
    ASSERT_TRUE(path.ok()) << path.error().message();
    EXPECT_EQ(path.value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceBinaryPathTest,
    ::testing::Values(
        RequestCase{"SpaceInFolder", L"quarvel-gateway|C:\\Program Files\\Quarvel\\qvl-gatewayd-service.exe",
                    L"\"C:\\Program Files\\Quarvel\\qvl-gatewayd-service.exe\""},
        // Quoted either way: one form whatever folder was chosen.
        RequestCase{"NoSpace", L"quarvel-gateway|D:\\Quarvel\\qvl-gatewayd-service.exe",
                    L"\"D:\\Quarvel\\qvl-gatewayd-service.exe\""},
        // Only the first bar separates (a file name cannot hold one anyway).
        RequestCase{"SecondBarStaysInProgram", L"quarvel-gateway|C:\\a|b.exe", L"\"C:\\a|b.exe\""}),
    caseName);

class RefusedServiceBinaryPathTest : public ::testing::TestWithParam<RequestCase> {};

// Refused either as a request or as a program to quote.
TEST_P(RefusedServiceBinaryPathTest, RefusesTheRequest) {
    const RequestCase& c = GetParam();
    const auto request = installer::parseServiceActionData(c.data);
    if (!request.ok()) return;
    EXPECT_EQ(request.value().serviceName, L"quarvel-gateway");
    const auto path = installer::quotedServiceBinaryPath(request.value().value);
    EXPECT_FALSE(path.ok()) << platform::utf16ToUtf8(path.value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedServiceBinaryPathTest,
    ::testing::Values(RequestCase{"QuoteInProgram", L"quarvel-gateway|C:\\Program Files\\\"x\".exe"},
                      RequestCase{"AlreadyQuoted", L"quarvel-gateway|\"C:\\Program Files\\x.exe\""},
                      RequestCase{"NoSeparator", L"quarvel-gateway"}, RequestCase{"EmptyName", L"|C:\\x.exe"},
                      RequestCase{"EmptyProgram", L"quarvel-gateway|"}, RequestCase{"Empty", L""}),
    caseName);

}  // namespace
