// The fault points themselves: which calls an armed point fails, with what,
// and that disarming gives the real call back.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/support/faults/fault_control.h"
#include "platform/win/pipe.h"
#include "platform/win/system_error.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;
using platform::win::FaultSite;

// Stands for a failure whose code is not a Win32 error, which none may be.
constexpr DWORD kNotWin32 = 0xFFFFFFFF;

// Four pipe creations; for each, the Win32 code it failed with (0: it worked).
std::vector<DWORD> pipeOutcomes() {
    std::vector<DWORD> outcomes;
    for (int i = 0; i < 4; ++i) {
        // Each pipe is closed at the end of its round, before the next creation, so the four calls
        // do not depend on one another.
        auto pipe = platform::win::createPipe(FaultSite::StdinPipe);
        // A failure of another kind becomes kNotWin32 rather than 0, so it cannot pass for a pipe
        // that was made.
        outcomes.push_back(pipe.ok() ? 0 : pipe.error().code().win32Value().value_or(kNotWin32));
    }
    return outcomes;
}

struct ArmingCase {
    const char* what;
    // Counted from 1; 0 fails every call while the fault is armed.
    unsigned nth;
    // One entry for each creation in pipeOutcomes(), in order, so always four.
    std::vector<DWORD> outcomes;
};

void PrintTo(const ArmingCase& c, std::ostream* os) { *os << c.what; }

class FaultPointArming : public ::testing::TestWithParam<ArmingCase> {};

TEST_P(FaultPointArming, FailsTheArmedCallsWithTheArmedCode) {
    // Has to stay in scope until pipeOutcomes() has returned, since the end of its scope disarms
    // the point.
    const faults::ScopedFault armed(FaultSite::StdinPipe, GetParam().nth, ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(pipeOutcomes(), GetParam().outcomes);
}

constexpr DWORD kArmed = ERROR_NO_SYSTEM_RESOURCES;
INSTANTIATE_TEST_SUITE_P(Calls, FaultPointArming,
                         ::testing::Values(ArmingCase{"first", 1, {kArmed, 0, 0, 0}},
                                           ArmingCase{"third", 3, {0, 0, kArmed, 0}},
                                           ArmingCase{"every", 0, {kArmed, kArmed, kArmed, kArmed}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

TEST(FaultPoint, FailureCarriesTheSystemTextAndLastError) {
    const faults::ScopedFault fault(FaultSite::StdinPipe, 1, ERROR_ACCESS_DENIED);
    auto pipe = platform::win::createPipe(FaultSite::StdinPipe);
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error().message(), platform::win::systemMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(pipe.error().code(), platform::ErrorCode::win32(ERROR_ACCESS_DENIED));
}

TEST(FaultPoint, ScopedFaultDisarmsAtItsEndAndOtherPointsAreUntouched) {
    // The count runs on through the whole process and is not reset by arming, so the test compares
    // against its value here.
    const unsigned before = faults::reached(FaultSite::StdinPipe);
    {
        const faults::ScopedFault fault(FaultSite::StdinPipe, 0, ERROR_NO_SYSTEM_RESOURCES);
        const faults::ScopedFault other(FaultSite::ProcessCreate, 0, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(platform::win::createPipe(FaultSite::StdinPipe).ok());
    }
    EXPECT_TRUE(platform::win::createPipe(FaultSite::StdinPipe).ok());
    // Two more calls: the one that failed while armed and the one that worked afterwards. A failed
    // call counts as reached too.
    EXPECT_EQ(faults::reached(FaultSite::StdinPipe), before + 2);
}

TEST(FaultPoint, ArmsFromTextOrNotAtAll) {
    // One bad entry refuses the whole text: the first is well formed, but the second lacks its
    // number and code.
    EXPECT_FALSE(faults::faultsFromText("StdinPipe:1:5,StdinPipe"));
    // A site's name as the site list spells it, and no other.
    EXPECT_FALSE(faults::faultsFromText("CreatePipe:1:5"));
    // Site names are case-sensitive, so "stdinpipe" names no site.
    EXPECT_FALSE(faults::faultsFromText("StdinPipe:1:5,stdinpipe:1:5"));
    EXPECT_TRUE(platform::win::createPipe(FaultSite::StdinPipe).ok()) << "a text that does not parse armed a point";
    // The code may be given in hexadecimal: 0x5 is 5, ERROR_ACCESS_DENIED. Parsing alone arms
    // nothing; that takes the ScopedFault below.
    const auto parsed = faults::faultsFromText("StdinPipe:2:0x5");
    ASSERT_TRUE(parsed);
    const faults::ScopedFault armed(*parsed);
    // The calls are counted from the arming. The creation above, made before it, is left out, so
    // "2" fails the second of these four and not the first.
    EXPECT_EQ(pipeOutcomes(), (std::vector<DWORD>{0, ERROR_ACCESS_DENIED, 0, 0}));
}

// Every site is named in arming text by its own name, and reaching one
// counts it alone.
TEST(FaultPoint, EachSiteIsArmedByItsOwnName) {
    // Parsed but never armed here, so the pipe creation further down meets no fault.
    const auto parsed = faults::faultsFromText("StderrPipeServer:1:5,NulDevice:0:8");
    ASSERT_TRUE(parsed);
    // Stops the test on a wrong size, as the lines below index both entries.
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].site, FaultSite::StderrPipeServer);
    EXPECT_EQ((*parsed)[0].nth, 1u);
    EXPECT_EQ((*parsed)[0].code, 5u);
    EXPECT_EQ((*parsed)[1].site, FaultSite::NulDevice);
    EXPECT_EQ((*parsed)[1].nth, 0u);
    EXPECT_EQ((*parsed)[1].code, 8u);
    EXPECT_EQ(faults::faultsFromText("ThreadStart:1:8,ProcessTerminationWait:1:6")->size(), 2u)
        << "the first and the last site";

    const unsigned stdinPipes = faults::reached(FaultSite::StdinPipe);
    const unsigned stdoutServers = faults::reached(FaultSite::StdoutPipeServer);
    // Passes the stderr sites to the same function that serves stdout, so a site fixed inside it
    // would show in the stdout count below.
    auto pipe = platform::win::createOverlappedReadPipe({FaultSite::StderrPipeServer, FaultSite::StderrPipeClient});
    ASSERT_TRUE(pipe.ok()) << pipe.error().message();
    EXPECT_EQ(faults::reached(FaultSite::StdinPipe), stdinPipes);
    EXPECT_EQ(faults::reached(FaultSite::StdoutPipeServer), stdoutServers);
}

}  // namespace
}  // namespace qvl_test
