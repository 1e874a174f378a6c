// Ending a process a test left behind by the id it learnt: the id is taken
// for that process only while a process of the image meant has it, since
// an ended process's id soon names another (another test's program, say).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/job_process.h"
#include "tests/win/support/processes.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

enum class Id { Daemon, ThisProcess };

struct EndCase {
    const char* name;
    Id id;
    bool imageOfTheDaemon = false;  // else another program's image
    bool daemonEnded = false;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ProcessEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEnd, EndsOnlyAProcessOfTheImageMeant) {
    const EndCase& c = GetParam();
    const JobProcess daemon = JobProcess::start(daemonFixture(), L"wait-forever", {});
    ASSERT_TRUE(daemon.started());
    const unsigned long id = c.id == Id::Daemon ? daemon.processId() : ::GetCurrentProcessId();
    const std::wstring image = c.imageOfTheDaemon ? daemonFixture() : fixturePath(L"argv_printer.exe");

    EXPECT_EQ(processGone(id, image, milliseconds(0)), c.id == Id::ThisProcess || !c.imageOfTheDaemon);
    endProcess(id, image);
    // Still here to check: this process was not ended by an id that names it.
    EXPECT_EQ(!daemon.running(), c.daemonEnded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEnd,
    ::testing::Values(
        EndCase{.name = "TheDaemonByItsIdAndImage", .id = Id::Daemon, .imageOfTheDaemon = true, .daemonEnded = true},
        EndCase{.name = "NotTheDaemonByItsIdWithAnotherImage", .id = Id::Daemon},
        // As when the id of a daemon that ended has passed to another
        // test's program.
        EndCase{.name = "NotAnotherProcessThatHasTheIdNow", .id = Id::ThisProcess, .imageOfTheDaemon = true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
