// Floods: a million lines on one stream, and both streams at full speed at
// once. Nothing is lost, nothing is reordered within a stream, and the host
// relays the line after. QVL_FAULT_LINES sets the count (CI runs fewer).
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/win/faults/relay_target.h"

namespace qvl_test {
namespace {

using std::chrono::seconds;
using ::testing::IsEmpty;

unsigned floodCount() { return countFromEnvironment("QVL_FAULT_LINES", 1000000); }

// Every numbered line of the stream, once, in order.
void expectWholeStream(const std::vector<Event>& events, const char* tag, unsigned count) {
    const std::vector<std::string> lines = numbered(events, tag);
    ASSERT_EQ(lines.size(), count) << tag;
    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(lines[i], numberedLine(tag, i)) << tag << " line " << i;
}

class Floods : public ::testing::TestWithParam<Level> {};

TEST_P(Floods, EveryLineOfOneStream) {
    const unsigned count = floodCount();
    QVL_START(relay, GetParam(), "lines " + std::to_string(count) + "\nout END\nwait-forever\n");

    ASSERT_TRUE(relay->waitUntil(hasInfo("END"), seconds(600)));
    const std::vector<Event> events = relay->events();
    expectWholeStream(events, "out", count);
    EXPECT_THAT(errors(events), IsEmpty());
    EXPECT_TRUE(relay->running());
}

TEST_P(Floods, BothStreamsAtOnce) {
    const unsigned count = floodCount() / 2;
    QVL_START(relay, GetParam(), "both " + std::to_string(count) + "\nout END\nerr ERREND\nwait-forever\n");

    const auto bothEnded = [outEnded = hasInfo("END"), errEnded = hasInfo("ERREND")](const std::vector<Event>& events) {
        const bool out = outEnded(events);
        return errEnded(events) && out;
    };
    ASSERT_TRUE(relay->waitUntil(bothEnded, seconds(600)));
    const std::vector<Event> events = relay->events();
    expectWholeStream(events, "out", count);
    expectWholeStream(events, "err", count);
    EXPECT_THAT(errors(events), IsEmpty());
    EXPECT_TRUE(relay->running());
}

INSTANTIATE_TEST_SUITE_P(Levels, Floods, ::testing::Values(Level::Supervisor, Level::Host),
                         [](const auto& caseInfo) { return std::string(levelName(caseInfo.param)); });

}  // namespace
}  // namespace qvl_test
