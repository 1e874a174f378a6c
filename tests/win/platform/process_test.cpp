// The process runner on its own: a done context, exit statuses, cancel.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/core/context.h"
#include "platform/win/host_environment.h"
#include "platform/win/process.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"
#include "tests/win/support/process_start.h"

namespace qvl_test {
namespace {

platform::win::ProcessCommand fixtureCommand(const platform::Context& context, std::string_view script) {
    return platform::win::ProcessCommand(context, daemonFixture(), fixtureArguments(script),
                                         platform::win::childEnvironmentBlock({}));
}

// start() then wait(), as a run does.
platform::Error runToEnd(platform::win::ProcessCommand& cmd) {
    if (platform::Error e = cmd.start()) return e;
    return cmd.wait();
}

// What startRepeatingWineFailures() repeats: a start that failed because
// Wine could not start the process. A command is made anew for each start,
// as a start uses up the child's ends of its pipes.
DWORD wineStartFailure(const platform::Error& e) {
    const bool wine = e.code() == platform::ErrorCode::win32(ERROR_INTERNAL_ERROR) && e.message().rfind("fork/exec ", 0) == 0;
    return wine ? ERROR_INTERNAL_ERROR : ERROR_SUCCESS;
}

TEST(ProcessCommand, DoneContextAtStartReportsCancellationAndStartsNothing) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    cancel();
    auto cmd = fixtureCommand(context, "exit 0\n");
    const platform::Error e = runToEnd(cmd);
    EXPECT_TRUE(e.isCanceled());
    EXPECT_EQ(cmd.process(), nullptr);
}

TEST(ProcessCommand, ExitStatusWithoutPipes) {
    platform::Error e;
    (void)startRepeatingWineFailures(daemonFixture(), [&] {
        auto cmd = fixtureCommand(platform::Context::background(), "out to nowhere\nexit 5\n");
        e = runToEnd(cmd);
        return wineStartFailure(e);
    });
    EXPECT_EQ(e.message(), "exit status 5");
    EXPECT_FALSE(e.isCanceled());
}

// Starts the fixture waiting for ever under `context` into `started`;
// leaves it empty (with the failure added) if it cannot start.
void startWaitingFixture(const platform::Context& context, std::optional<platform::win::ProcessCommand>& started) {
    platform::Error startError;
    (void)startRepeatingWineFailures(daemonFixture(), [&] {
        started.emplace(fixtureCommand(context, "wait-forever\n"));
        startError = started->start();
        return wineStartFailure(startError);
    });
    if (startError) {
        ADD_FAILURE() << startError.message();
        started.reset();
    }
}

TEST(ProcessCommand, CancelWhileWaitingTerminatesWithCodeOne) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    std::optional<platform::win::ProcessCommand> started;
    startWaitingFixture(context, started);
    ASSERT_TRUE(started);
    platform::win::ProcessCommand& cmd = *started;
    const auto pid = ::GetProcessId(cmd.process());
    std::thread canceller([cancel = cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel();
    });
    const platform::Error e = cmd.wait();
    canceller.join();
    EXPECT_EQ(e.message(), "exit status 1");
    EXPECT_FALSE(e.isCanceled());
    EXPECT_TRUE(processGone(pid, daemonFixture(), std::chrono::milliseconds(0)));
}

// The kill is bound to the context: the cancel itself terminates the
// process, with no thread waiting for it (the one that would may be stuck
// in a log call).
TEST(ProcessCommand, CancelTerminatesTheProcessWithNobodyWaiting) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    std::optional<platform::win::ProcessCommand> started;
    startWaitingFixture(context, started);
    ASSERT_TRUE(started);
    const HANDLE process = started->process();
    EXPECT_EQ(::WaitForSingleObject(process, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    cancel();
    ASSERT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the cancel did not end the process";
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 1u);
}

}  // namespace
}  // namespace qvl_test
