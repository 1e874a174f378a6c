// The fault points themselves: which calls an armed point fails, with what,
// and that disarming gives the real call back.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/fault_point.h"
#include "platform/win/pipe.h"
#include "platform/win/system_error.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;

// Four pipe creations; for each, the code it failed with (0: it worked).
std::vector<DWORD> pipeOutcomes() {
    std::vector<DWORD> outcomes;
    for (int i = 0; i < 4; ++i) {
        auto pipe = platform::win::createPipe();
        outcomes.push_back(pipe.ok() ? 0 : pipe.error().code());
    }
    return outcomes;
}

struct ArmingCase {
    const char* what;
    unsigned nth;
    std::vector<DWORD> outcomes;
};

void PrintTo(const ArmingCase& c, std::ostream* os) { *os << c.what; }

class FaultPointArming : public ::testing::TestWithParam<ArmingCase> {
protected:
    void TearDown() override { faults::disarmAll(); }
};

TEST_P(FaultPointArming, FailsTheArmedCallsWithTheArmedCode) {
    faults::arm("CreatePipe", GetParam().nth, ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(pipeOutcomes(), GetParam().outcomes);
}

constexpr DWORD kArmed = ERROR_NO_SYSTEM_RESOURCES;
INSTANTIATE_TEST_SUITE_P(Calls, FaultPointArming,
                         ::testing::Values(ArmingCase{"first", 1, {kArmed, 0, 0, 0}},
                                           ArmingCase{"third", 3, {0, 0, kArmed, 0}},
                                           ArmingCase{"every", 0, {kArmed, kArmed, kArmed, kArmed}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

TEST(FaultPoint, FailureCarriesTheSystemTextAndLastError) {
    const faults::ScopedFault fault("CreatePipe", 1, ERROR_ACCESS_DENIED);
    auto pipe = platform::win::createPipe();
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error().message(), platform::win::systemMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(pipe.error().code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(FaultPoint, ScopedFaultDisarmsAtItsEndAndOtherPointsAreUntouched) {
    const unsigned before = faults::reached("CreatePipe");
    {
        const faults::ScopedFault fault("CreatePipe", 0, ERROR_NO_SYSTEM_RESOURCES);
        const faults::ScopedFault other("CreateProcessW", 0, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(platform::win::createPipe().ok());
    }
    EXPECT_TRUE(platform::win::createPipe().ok());
    EXPECT_EQ(faults::reached("CreatePipe"), before + 2);
}

TEST(FaultPoint, ArmsFromTextOrNotAtAll) {
    EXPECT_FALSE(faults::armFromText("CreatePipe:1:5,CreatePipe"));
    EXPECT_TRUE(platform::win::createPipe().ok()) << "a text that does not parse armed a point";
    ASSERT_TRUE(faults::armFromText("CreatePipe:2:0x5"));
    EXPECT_EQ(pipeOutcomes(), (std::vector<DWORD>{0, ERROR_ACCESS_DENIED, 0, 0}));
    faults::disarmAll();
}

}  // namespace
}  // namespace qvl_test
