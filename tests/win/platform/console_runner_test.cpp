#include "platform/win/console_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/system_error.h"
#include "tests/core/test_handlers.h"

namespace {

using platform::ExecuteResult;
namespace svc = platform::svc;

// The handler raises a console event at the moment a test chooses: between
// its start-pending and running reports, before it reads requests.
using Handler = testing_handlers::ScriptedHandler;

struct ExitCase {
    ExecuteResult result;
    bool fails = false;
    std::string message{};
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << (c.result.serviceSpecific ? "service-specific " : "") << "exit code " << c.result.exitCode;
}

class ConsoleRunnerExit : public testing::TestWithParam<ExitCase> {};

TEST_P(ConsoleRunnerExit, failsWithTheSystemsTextOfANonZeroExitCode) {
    const ExitCase& c = GetParam();
    Handler handler;
    handler.result = c.result;
    handler.afterStartPending = [] { platform::win::consoleControlRoutine(CTRL_C_EVENT); };

    const platform::Error err = platform::win::runInConsole(L"quarvel-gateway", handler);

    EXPECT_EQ(err.failed(), c.fails);
    EXPECT_EQ(err.message(), c.message);
    if (c.fails) {
        EXPECT_EQ(err.code(), platform::ErrorCode::win32(c.result.exitCode));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleRunnerExit,
    testing::Values(
        ExitCase{.result = {.exitCode = 0}}, ExitCase{.result = {.serviceSpecific = true, .exitCode = 0}},
        // The flag is not consulted: a code is a system error code.
        ExitCase{.result = {.serviceSpecific = true, .exitCode = 2}, .fails = true,
                 .message = platform::win::systemMessage(2)},
        ExitCase{.result = {.exitCode = 5}, .fails = true, .message = platform::win::systemMessage(5)},
        ExitCase{.result = {.exitCode = 0x20000123u}, .fails = true, .message = "winapi error #536871203"}),
    [](const testing::TestParamInfo<ExitCase>& caseInfo) { return "case" + std::to_string(caseInfo.index); });

TEST(ConsoleRunnerExitText, isTheSystemsTextWithoutTheLineEnd) {
    const std::string text = platform::win::systemMessage(2);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_EQ(text.find("winapi error"), std::string::npos);
}

class ConsoleRunnerEvents : public testing::TestWithParam<DWORD> {};

TEST_P(ConsoleRunnerEvents, anInterruptBeforeTheControlLoopIsAStopRequest) {
    Handler handler;
    handler.afterStartPending = [] { EXPECT_TRUE(platform::win::consoleControlRoutine(GetParam())); };

    EXPECT_FALSE(platform::win::runInConsole(L"quarvel-gateway", handler));

    EXPECT_EQ(handler.args, std::vector<std::wstring>{L"quarvel-gateway"});
    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0].command, svc::kControlStop);
    EXPECT_EQ(handler.taken[0].currentStatus.state, svc::kRunning);
}

INSTANTIATE_TEST_SUITE_P(CtrlCAndBreak, ConsoleRunnerEvents, testing::Values(CTRL_C_EVENT, CTRL_BREAK_EVENT));

TEST(ConsoleRunner, closingTheConsoleWaitsForTheHandlerToStop) {
    Handler handler;
    std::atomic<bool> returnedWhenRoutineDone{false};
    std::thread closer;
    handler.afterStartPending = [&] {
        closer = std::thread([&] {
            // The system ends the process once the routine returns.
            platform::win::consoleControlRoutine(CTRL_CLOSE_EVENT);
            returnedWhenRoutineDone = handler.returned.load();
        });
    };

    EXPECT_FALSE(platform::win::runInConsole(L"quarvel-gateway", handler));
    closer.join();
    EXPECT_TRUE(returnedWhenRoutineDone);
}

TEST(ConsoleRunner, twoInterruptsInQuickSuccessionStopOnce) {
    Handler handler;
    handler.afterStartPending = [] {
        platform::win::consoleControlRoutine(CTRL_C_EVENT);
        platform::win::consoleControlRoutine(CTRL_C_EVENT);
    };

    EXPECT_FALSE(platform::win::runInConsole(L"quarvel-gateway", handler));
    EXPECT_EQ(handler.taken.size(), 1u);
}

}  // namespace
