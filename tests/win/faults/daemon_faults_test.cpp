// A daemon that ignores its input, closes its output, leaves a grandchild
// holding its pipes, crashes, or cannot start at all: the host logs what
// happened, keeps running and keeps relaying.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/win/faults/relay_target.h"
#include "winservice/host_texts.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

using std::chrono::seconds;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The text of the first error event, or "" if there is none.
std::string firstError(Relay& relay) {
    const std::vector<Event> found = errors(relay.events());
    return found.empty() ? std::string() : found.front().text;
}

class DaemonFaults : public ::testing::TestWithParam<Level> {};

TEST_P(DaemonFaults, StandardInputIsAnOpenPipeThatNeverYieldsAByte) {
    QVL_START(relay, GetParam(), "peek-stdin\nsleep 1500\npeek-stdin\nout END\nwait-forever\n");

    ASSERT_TRUE(relay->waitUntil(hasInfo("END"), kPatience));
    EXPECT_THAT(relay->events(), Contains(Field(&Event::text, "stdin:open:0")));
    EXPECT_TRUE(infoCountAtLeast("stdin:open:0", 2)(relay->events()));
    EXPECT_THAT(errors(relay->events()), IsEmpty());
    EXPECT_TRUE(relay->running());
}

TEST_P(DaemonFaults, StandardOutputClosedEarlyLeavesStandardErrorRelayed) {
    QVL_START(relay, GetParam(), "out before\nclose-stdout\nsleep 500\nerr after\nsleep 500\nerr END\nwait-forever\n");

    ASSERT_TRUE(relay->waitUntil(hasInfo("END"), kPatience));
    EXPECT_THAT(between(relay->events(), "before", "END"), ElementsAre("after"));
    EXPECT_THAT(errors(relay->events()), IsEmpty());
    EXPECT_TRUE(relay->running());
}

// After a daemon run that ended: the host process is still there, or the
// supervisor started the next run (its first line came again).
void expectGoesOn(Level level, Relay& relay, const std::string& firstLine) {
    if (level == Level::Host) {
        EXPECT_TRUE(relay.running());
    } else {
        EXPECT_TRUE(relay.waitUntil(infoCountAtLeast(firstLine, 2), kPatience)) << "no restart";
    }
}

// The grandchild keeps the write ends of the daemon's pipes open long after
// the daemon has gone; the run must end with the daemon, not with them.
TEST_P(DaemonFaults, GrandchildHoldingThePipesDoesNotHoldTheRun) {
    QVL_START(relay, GetParam(), "spawn-holder 60000\nsleep 300\nout parent-done\nexit 3\n");

    const bool ended = relay->waitUntil(errorCountAtLeast(1), seconds(15));
    if (ended) expectGoesOn(GetParam(), *relay, "parent-done");
    endNamedProcesses(relay->events(), "holder ", relay->daemonPath());
    ASSERT_TRUE(ended) << "the run did not end while the grandchild held the pipes";
    EXPECT_EQ(firstError(*relay), "Service Exited: exit status 3");
    EXPECT_TRUE(hasInfo("parent-done")(relay->events()));
}

TEST_P(DaemonFaults, CrashIsLoggedWithItsStatus) {
    QVL_START(relay, GetParam(), "out started\ncrash\n");

    ASSERT_TRUE(relay->waitUntil(errorCountAtLeast(1), kPatience));
    EXPECT_EQ(firstError(*relay), "Service Exited: exit status 0xc0000005");
    EXPECT_TRUE(hasInfo("started")(relay->events()));
    expectGoesOn(GetParam(), *relay, "started");
}

// What a daemon wrote before it crashed arrives whole, and ahead of the
// report of its end.
TEST_P(DaemonFaults, OutputBeforeACrashArrivesWholeAndFirst) {
    QVL_START(relay, GetParam(), "lines 5000\ncrash\n");

    ASSERT_TRUE(relay->waitUntil(errorCountAtLeast(1), kPatience));
    const std::vector<Event> events = relay->events();
    const std::vector<std::string> lines = numbered(events, "out");
    ASSERT_GE(lines.size(), 5000u);
    for (unsigned i = 0; i < 5000; ++i) ASSERT_EQ(lines[i], numberedLine("out", i)) << i;
    std::size_t lastLine = 0;
    std::size_t firstError = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].text == numberedLine("out", 4999)) lastLine = i;
        if (events[i].error && firstError == events.size()) firstError = i;
    }
    EXPECT_LT(lastLine, firstError) << "the end was reported before the daemon's last line";
    EXPECT_EQ(events[firstError].text, "Service Exited: exit status 0xc0000005");
}

INSTANTIATE_TEST_SUITE_P(Levels, DaemonFaults, ::testing::Values(Level::Supervisor, Level::Host),
                         [](const auto& caseInfo) { return std::string(levelName(caseInfo.param)); });

// With a short restart delay the supervisor's later runs show that a fault
// in one run leaves the next one whole.
TEST(SupervisorAfterFaults, RestartsAfterACrashAndRelaysTheNextRun) {
    SupervisorRelay daemon(qvl_test::daemonFixture(), "out started\ncrash\n");

    ASSERT_TRUE(daemon.waitUntil(infoCountAtLeast("started", 2), kPatience));
    ASSERT_TRUE(daemon.waitUntil(errorCountAtLeast(2), kPatience));
    for (const Event& error : errors(daemon.events())) EXPECT_EQ(error.text, "Service Exited: exit status 0xc0000005");
    EXPECT_TRUE(daemon.supervision().stop(seconds(10)));
}

TEST(SupervisorAfterFaults, GrandchildrenOfEveryRunDoNotHoldTheNextOne) {
    SupervisorRelay daemon(qvl_test::daemonFixture(), "spawn-holder 60000\nout parent-done\nexit 3\n");

    const bool restarted = daemon.waitUntil(infoCountAtLeast("parent-done", 3), kPatience);
    const bool stopped = daemon.supervision().stop(seconds(10));
    endNamedProcesses(daemon.events(), "holder ", daemon.daemonPath());
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(stopped) << "the run did not end after the stop";
}

// A stop while the daemon floods, and a stop while a grandchild holds the
// pipes: either way the run ends soon after the stop.
TEST(SupervisorStops, DuringAFloodTheRunEndsSoon) {
    SupervisorRelay daemon(qvl_test::daemonFixture(), "out flooding\nlines 4000000000\n");
    ASSERT_TRUE(daemon.waitUntil(hasInfo("flooding"), kPatience));
    ::Sleep(300);
    EXPECT_TRUE(daemon.supervision().stop(seconds(10)));
    // The terminated daemon's end, and nothing else.
    const std::vector<Event> ended = errors(daemon.events());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().text, "Service Exited: exit status 1");
}

TEST(SupervisorStops, WhileAGrandchildHoldsThePipesTheRunEndsSoon) {
    SupervisorRelay daemon(qvl_test::daemonFixture(), "spawn-holder 60000\nout parent-up\nwait-forever\n");
    const bool up = daemon.waitUntil(hasInfo("parent-up"), kPatience);
    const bool grandchildSeen = daemon.waitUntil(
        [](const std::vector<Event>& events) {
            for (const Event& event : events) {
                if (event.text.rfind("holder ", 0) == 0) return true;
            }
            return false;
        },
        kPatience);
    const bool stopped = daemon.supervision().stop(seconds(10));
    endNamedProcesses(daemon.events(), "holder ", daemon.daemonPath());
    EXPECT_TRUE(up);
    EXPECT_TRUE(grandchildSeen);
    EXPECT_TRUE(stopped) << "the run did not end after the stop";
}

TEST(SupervisorAfterFaults, MissingFileIsLoggedAndRetried) {
    TemporaryDirectory directory;
    const std::wstring missing = directory.file(L"qvl-gatewayd.exe");
    SupervisorRelay daemon(missing, "");

    ASSERT_TRUE(daemon.waitUntil(errorCountAtLeast(2), kPatience));
    for (const Event& error : errors(daemon.events())) {
        EXPECT_EQ(error.id, winservice::event_id::kServiceExited);
        EXPECT_EQ(error.text, qvl_test::missingDaemonText(missing));
    }
    EXPECT_TRUE(daemon.supervision().stop(seconds(10)));
}

TEST(SupervisorAfterFaults, ProgramThatCannotStartIsLoggedAndRetried) {
    TemporaryDirectory directory;
    const std::wstring junk = directory.file(L"qvl-gatewayd.exe");
    static_cast<void>(writeFile(junk, "this is not a program\r\n"));
    SupervisorRelay daemon(junk, "");

    ASSERT_TRUE(daemon.waitUntil(errorCountAtLeast(2), kPatience));
    for (const Event& error : errors(daemon.events())) {
        EXPECT_EQ(error.id, winservice::event_id::kServiceExited);
        EXPECT_THAT(error.text, StartsWith(qvl_test::unstartableDaemonPrefix(junk)));
        EXPECT_GT(error.text.size(), qvl_test::unstartableDaemonPrefix(junk).size());
    }
    EXPECT_TRUE(daemon.supervision().stop(seconds(10)));
}

// The real host beside a daemon file that is missing or is no program:
// it logs the failure and keeps running (the retry is 20 s away).
struct StartFailure {
    const char* name;
    const char* content;  // of the daemon's file; none if empty
    std::string (*expectedStart)(const std::wstring& daemonPath);
};

void PrintTo(const StartFailure& failure, std::ostream* os) { *os << failure.name; }

class HostStartFailures : public ::testing::TestWithParam<StartFailure> {};

TEST_P(HostStartFailures, LoggedAndTheHostKeepsRunning) {
    const StartFailure& failure = GetParam();
    ASSERT_TRUE(qvl_test::programBuilt(shippedHostPath()));
    qvl_test::InstallOptions install;
    install.daemon = *failure.content == '\0' ? qvl_test::DaemonFile::None : qvl_test::DaemonFile::Content;
    install.daemonContent = failure.content;
    ConsoleHost host("", install);

    ASSERT_TRUE(host.waitUntil(errorCountAtLeast(1), kPatience));
    EXPECT_THAT(firstError(host), StartsWith(failure.expectedStart(host.daemonPath())));
    EXPECT_EQ(errors(host.events()).front().id, winservice::event_id::kServiceExited);
    ::Sleep(500);
    EXPECT_TRUE(host.running());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostStartFailures,
                         ::testing::Values(StartFailure{"MissingFile", "", qvl_test::missingDaemonText},
                                           StartFailure{"NotAValidProgram", "MZ? not really\r\n",
                                                        qvl_test::unstartableDaemonPrefix}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
