// How a daemon run ends, what is logged, and the restart that follows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

// Waiting for a third start includes two restart delays, so a short one keeps these tests quick.
constexpr milliseconds kShortDelay{100};

// The status is text because it is pasted into the daemon's script as written: "3" gives the line
// "exit 3", and 0xc0000005 stays in hex.
struct ExitCase {
    const char* name;
    const char* status;
    const char* logged;  // nullptr: nothing
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitStatus : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatus, IsLoggedAndTheDaemonRestarted) {
    // A restarted daemon runs the same script, so another "started" line means another run.
    Supervision s(std::string("out started\nexit ") + GetParam().status + "\n", {.restartDelay = kShortDelay});
    s.start();
    ASSERT_TRUE(s.sink().waitForCount(outputLine("started"), 3));
    // Judged before the stop: a stop that lands while a daemon runs
    // terminates it, and that end is rightly logged as exit status 1. By the
    // third start the first two runs have logged their ends.
    const auto errors = s.sink().count(anyError());
    if (GetParam().logged == nullptr) {
        // Exit status 0 also leads to a restart, but without an error event.
        EXPECT_EQ(errors, 0u);
    } else {
        // At least two, not exactly two: the third run may already have ended and logged its own
        // exit.
        EXPECT_GE(errors, 2u);
        // The events with id 1 and the expected text must account for the whole error count, so an
        // error of another kind fails the test.
        EXPECT_EQ(s.sink().count(errorEvent(1, GetParam().logged)), errors);
    }
    ASSERT_TRUE(s.stop());
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatus,
                         testing::Values(ExitCase{"Zero", "0", nullptr},
                                         ExitCase{"Three", "3", "Service Exited: exit status 3"},
                                         ExitCase{"AccessViolation", "0xc0000005",
                                                  "Service Exited: exit status 0xc0000005"}),
                         [](const testing::TestParamInfo<ExitCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST(MissingDaemon, EachAttemptLogsTheExecErrorAndIsRetried) {
    TemporaryDirectory dir(kTemporaryPrefix);
    // The directory exists but nothing creates this file, so the start fails for want of the
    // program.
    const std::wstring missing = dir.file(L"qvl-gatewayd.exe");
    Supervision s(missing, {L"service"}, {.restartDelay = kShortDelay});
    s.start();
    const std::string expected = missingDaemonText(missing);
    // A second event with the same text shows that the first failure was followed by another
    // attempt.
    EXPECT_TRUE(s.sink().waitForCount(errorEvent(1, expected), 2)) << s.sink().events().front().text;
}

TEST(UnstartableDaemon, LogsTheForkExecErrorWithTheSystemMessage) {
    TemporaryDirectory dir(kTemporaryPrefix);
    const std::wstring bogus = dir.file(L"qvl-gatewayd.exe");
    // The file exists but is no executable image, so the start fails otherwise than for a missing
    // file.
    ASSERT_TRUE(writeFile(bogus, "not a program"));

    // No restart delay is given here; the single event expected below relies on no second attempt
    // being logged before the stop.
    Supervision s(bogus, {L"service"});
    s.start();
    ASSERT_TRUE(s.sink().waitFor(anyError()));
    ASSERT_TRUE(s.stop());
    const auto events = s.sink().events();
    ASSERT_EQ(events.size(), 1u);
    const std::string prefix = unstartableDaemonPrefix(bogus);
    EXPECT_EQ(events[0].id, 1u);
    // rfind from position 0 can match only at the start, so this tests that the text begins with
    // the prefix.
    EXPECT_EQ(events[0].text.rfind(prefix, 0), 0u) << events[0].text;
    // The system's message varies, so it is enough that something follows the prefix.
    EXPECT_GT(events[0].text.size(), prefix.size());
}

}  // namespace
}  // namespace qvl_test
