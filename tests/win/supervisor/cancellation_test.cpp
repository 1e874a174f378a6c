// Stopping the service: the daemon is terminated and nothing restarts.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win/unique_handle.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

// Opens the process for checking its end; closed at the end of the scope.
class ProcessWatch {
public:
    explicit ProcessWatch(unsigned long pid)
        : process_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}
    [[nodiscard]] bool opened() const { return static_cast<bool>(process_); }
    // The exit code once ended in time, else STILL_ACTIVE.
    [[nodiscard]] DWORD exitCode() const {
        if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(milliseconds(kPatience).count())) != WAIT_OBJECT_0) {
            return STILL_ACTIVE;
        }
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    platform::win::UniqueKernelHandle process_;
};

unsigned long firstPid(const RecordingSink& sink) {
    for (const auto& line : sink.outputLines()) {
        if (const auto pid = numberAfter(line, "pid ")) return pid;
    }
    return 0;
}

// Until the supervision's daemon has ended; false if it runs on.
bool waitForNoDaemon(const Supervision& s) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (s.running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

TEST(CancelDuringRun, TerminatesTheDaemonWithCodeOneAndDoesNotRestart) {
    const milliseconds delay{100};
    Supervision s("pid\nwait-forever\n", {.restartDelay = delay});
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputStartingWith("pid ")));
    const ProcessWatch daemon(firstPid(s.sink()));
    ASSERT_TRUE(daemon.opened());
    EXPECT_TRUE(s.running());

    ASSERT_TRUE(s.stop());
    EXPECT_EQ(daemon.exitCode(), 1u);
    EXPECT_EQ(s.sink().count(errorEvent(1, "Service Exited: exit status 1")), 1u);
    std::this_thread::sleep_for(delay * 5);
    EXPECT_EQ(s.sink().count(outputStartingWith("pid ")), 1u);
}

TEST(CancelDuringRestartWait, NoFurtherStartAndNothingLogged) {
    const milliseconds delay{500};
    Supervision s("out started\nexit 0\n", {.restartDelay = delay});
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputLine("started")));
    ASSERT_TRUE(waitForNoDaemon(s));
    ASSERT_TRUE(s.stop());
    std::this_thread::sleep_for(delay * 3);
    EXPECT_EQ(s.sink().count(outputLine("started")), 1u);
    EXPECT_EQ(s.sink().events().size(), 1u);
}

TEST(CancelBeforeStart, StartsNoDaemonAndLogsNothing) {
    Supervision s("out started\nexit 0\n", {.restartDelay = milliseconds(50)});
    ASSERT_TRUE(s.stop());
    s.start();
    ASSERT_TRUE(s.supervisor().join(kPatience)) << "the supervision of a stopped service went on";
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(s.sink().events().empty());
}

// A second Run replaces the current daemon; the replaced run does not
// schedule a restart of its own, so one chain of runs remains.
TEST(RunAgain, TerminatesThePreviousDaemonAndKeepsOneChain) {
    const milliseconds delay{100};
    Supervision first("pid\nwait-forever\n", {.restartDelay = delay});
    first.start();
    ASSERT_TRUE(first.sink().waitFor(outputStartingWith("pid ")));
    const unsigned long replaced = firstPid(first.sink());
    ASSERT_FALSE(first.supervisor().Run(first.context()));
    ASSERT_TRUE(first.sink().waitForCount(outputStartingWith("pid "), 2));
    EXPECT_TRUE(processGone(replaced, daemonFixture()));
    std::this_thread::sleep_for(delay * 5);
    EXPECT_EQ(first.sink().count(outputStartingWith("pid ")), 2u);
}

}  // namespace
}  // namespace qvl_test
