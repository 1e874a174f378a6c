#include "platform/core/stack_guard_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

using platform::core::StackGuardSources;
using platform::core::stackGuardValue;

constexpr StackGuardSources kFallback{.random = 0,
                                      .haveRandom = false,
                                      .time = 0x01DB5F0A12345678ULL,
                                      .counter = 0x0000001234567890ULL,
                                      .ids = 0x0000042000000424ULL,
                                      .stackAddress = 0x000000000011FC88ULL};

struct GuardCase {
    const char* name;
    StackGuardSources sources;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class StackGuardValue : public ::testing::TestWithParam<GuardCase> {};

// Whatever the sources: a first byte of 0 (a string overrun cannot restore
// it), and never 0, the value an attacker tries first.
TEST_P(StackGuardValue, HasATerminatorByteAndIsNeverZero) {
    const std::uint64_t value = stackGuardValue(GetParam().sources);
    EXPECT_EQ(value & 0xFF, 0U);
    EXPECT_NE(value, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackGuardValue,
    ::testing::Values(GuardCase{"Random", {.random = 0x0123456789ABCDEFULL, .haveRandom = true}},
                      GuardCase{"RandomOfZeroes", {.random = 0, .haveRandom = true}},
                      GuardCase{"RandomOfALowByteAlone", {.random = 0xFF, .haveRandom = true}},
                      GuardCase{"NoRandomNothingElse", {}}, GuardCase{"NoRandom", kFallback}),
    [](const ::testing::TestParamInfo<GuardCase>& param) { return param.param.name; });

TEST(StackGuardValue, IsTheGeneratorsBytesWhenItGaveSome) {
    StackGuardSources sources = kFallback;
    sources.random = 0x0123456789ABCDEFULL;
    sources.haveRandom = true;
    EXPECT_EQ(stackGuardValue(sources), 0x0123456789ABCD00ULL);
}

// Without the generator every source counts: two processes that differ in
// any one of them get different canaries.
TEST(StackGuardValue, WithoutTheGeneratorChangesWithEachSource) {
    const std::uint64_t base = stackGuardValue(kFallback);
    for (std::uint64_t StackGuardSources::*source :
         {&StackGuardSources::time, &StackGuardSources::counter, &StackGuardSources::ids,
          &StackGuardSources::stackAddress}) {
        StackGuardSources other = kFallback;
        other.*source += 1;
        EXPECT_NE(stackGuardValue(other), base);
    }
    // A generator's bytes it did not give are not used.
    StackGuardSources ignored = kFallback;
    ignored.random = 0x0123456789ABCDEFULL;
    EXPECT_EQ(stackGuardValue(ignored), base);
}

}  // namespace
