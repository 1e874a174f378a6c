// The host's own standard output is a pipe whose reader falls behind (a
// console in selection mode, a paused terminal, a slow log shipper): every
// line the daemon wrote before it ended still arrives, whole and in order,
// ahead of the report of its end, however late the reader comes.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/faults/relay_target.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

using std::chrono::seconds;

struct Burst {
    const char* name;
    unsigned lines;  // 60 bytes each, 77 as relayed
};

void PrintTo(const Burst& burst, std::ostream* os) { *os << burst.name; }

class SlowHostOutput : public ::testing::TestWithParam<Burst> {};

TEST_P(SlowHostOutput, ABurstBeforeTheExitArrivesWholeWhenTheReaderComesLate) {
    ASSERT_TRUE(qvl_test::programBuilt(shippedHostPath()));
    const unsigned burst = GetParam().lines;
    ConsoleHost host("lines " + std::to_string(burst) + "\nexit 3\n", HostOutput::Pipe);
    ASSERT_TRUE(host.started());

    // Longer than the end-of-run drain bound: the relay's writes wait all
    // this time, with the daemon gone or about to go.
    ::Sleep(8000);
    ASSERT_TRUE(host.waitUntil(errorCountAtLeast(1), kLongPatience)) << "the end of the run was never reported";

    const std::vector<Event> events = host.events();
    const std::vector<std::string> lines = numbered(events, "out");
    ASSERT_EQ(lines.size(), burst);
    for (unsigned i = 0; i < burst; ++i) ASSERT_EQ(lines[i], numberedLine("out", i)) << i;
    const std::vector<Event> ended = errors(events);
    EXPECT_EQ(ended.front().text, "Service Exited: exit status 3");
    EXPECT_EQ(events.back().text, ended.back().text) << "a line came after the report of the end";
    EXPECT_TRUE(host.running());
}

// The daemon's pipe takes the small burst whole, so the daemon ends at once
// while the relay waits on the host's output; the large one holds the
// daemon up until the reader comes.
INSTANTIATE_TEST_SUITE_P(Bursts, SlowHostOutput,
                         ::testing::Values(Burst{"FitsThePipe", 1000}, Burst{"LargerThanThePipe", 2500}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
