/*
 * Follows a request of the form name|program from its parsing to the quoted path that a service is
 * given. parseServicePathRequest splits the text, and quotedServiceBinaryPath puts the program
 * between quotes. Either step may refuse, and the table states only the final outcome.
 */
#include "platform/core/service_binary_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/core/utf.h"

namespace {

struct RequestCase {
    const char* name;
    std::wstring data;
    bool ok;
    std::wstring expected;  // the binary path it leads to, when ok
};

// The brackets make an empty request visible in the output.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name << ": [" << platform::utf16ToUtf8(c.data) << "]"; }

std::string caseName(const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; }

class ServiceBinaryPathTest : public ::testing::TestWithParam<RequestCase> {};

// From what the installer hands over to the path the service gets.
TEST_P(ServiceBinaryPathTest, QuotesTheProgramOrRefusesTheRequest) {
    const RequestCase& c = GetParam();
    const auto request = platform::parseServicePathRequest(c.data);
    // A refusal while parsing is right only for a row marked not ok, and the test ends here
    // because there is no value to go on with.
    if (!request.ok()) {
        EXPECT_FALSE(c.ok) << request.error().message();
        return;
    }
    // Holds for each request that parses, so a new row that gets this far must use this service
    // name.
    EXPECT_EQ(request.value().serviceName, L"quarvel-gateway");
    const auto path = platform::quotedServiceBinaryPath(request.value().program);
    // Stops the test on a mismatch, so that value() is not asked of a refused path.
    ASSERT_EQ(path.ok(), c.ok) << (path.ok() ? platform::utf16ToUtf8(path.value()) : path.error().message());
    if (c.ok) {
        EXPECT_EQ(path.value(), c.expected);
    }
}

// A quote inside the program would end the quoted path early, so such a request is refused, and so
// is a program that comes already quoted; neither is repaired.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceBinaryPathTest,
    ::testing::Values(
        RequestCase{"SpaceInFolder", L"quarvel-gateway|C:\\Program Files\\Quarvel\\qvl-gatewayd-service.exe", true,
                    L"\"C:\\Program Files\\Quarvel\\qvl-gatewayd-service.exe\""},
        // Quoted either way: one form whatever folder was chosen.
        RequestCase{"NoSpace", L"quarvel-gateway|D:\\Quarvel\\qvl-gatewayd-service.exe", true,
                    L"\"D:\\Quarvel\\qvl-gatewayd-service.exe\""},
        // Only the first bar separates (a file name cannot hold one anyway).
        RequestCase{"SecondBarStaysInProgram", L"quarvel-gateway|C:\\a|b.exe", true, L"\"C:\\a|b.exe\""},
        RequestCase{"QuoteInProgram", L"quarvel-gateway|C:\\Program Files\\\"x\".exe", false, L""},
        RequestCase{"AlreadyQuoted", L"quarvel-gateway|\"C:\\Program Files\\x.exe\"", false, L""},
        RequestCase{"NoSeparator", L"quarvel-gateway", false, L""},
        RequestCase{"EmptyName", L"|C:\\x.exe", false, L""},
        RequestCase{"EmptyProgram", L"quarvel-gateway|", false, L""},
        RequestCase{"Empty", L"", false, L""}),
    caseName);

}  // namespace
