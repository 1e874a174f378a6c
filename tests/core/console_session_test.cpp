#include "platform/core/console_session.h"

#include "tests/core/test_handlers.h"
#include "tests/support/patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ConsoleSession;
using namespace testing_handlers;

// A deadlock would otherwise hang the whole run.
ExecuteResult runWithin(ConsoleSession& session, ScriptedHandler& handler, std::chrono::seconds limit) {
    auto result = std::async(std::launch::async, [&] { return session.run(handler, {L"quarvel-gateway"}); });
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "the console session did not finish within %llds\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
    auto ran = result.get();
    if (!ran.ok()) {
        std::fprintf(stderr, "the console session did not run: %s\n", ran.error().message().c_str());
        std::_Exit(1);
    }
    return ran.value();
}

TEST(ConsoleSession, aSignalBeforeTheControlLoopStopsOnceTheHandlerReads) {
    ConsoleSession session;
    ScriptedHandler handler;
    handler.beforeFirstReport = [&] { EXPECT_TRUE(session.deliverSignal(2)); };

    EXPECT_EQ(runWithin(session, handler, qvl_test::kPatience), (ExecuteResult{false, 0}));

    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0].command, svc::kControlStop);
    // The reports made while the request waited were taken and kept.
    EXPECT_EQ(handler.taken[0].currentStatus, running());
    EXPECT_EQ(handler.args, std::vector<std::wstring>{L"quarvel-gateway"});
}

TEST(ConsoleSession, twoSignalsDuringTheStopStopOnce) {
    ConsoleSession session;
    ScriptedHandler handler;
    handler.beforeFirstReport = [&] { ASSERT_TRUE(session.deliverSignal(2)); };
    handler.afterStopTaken = [&] {
        (void)session.deliverSignal(2);
        (void)session.deliverSignal(2);
    };

    EXPECT_EQ(runWithin(session, handler, qvl_test::kPatience), (ExecuteResult{false, 0}));
    EXPECT_EQ(handler.taken.size(), 1u);
}

TEST(ConsoleSession, onePendingSignalWaitsWhileAStopRequestIsOfferedAndFurtherOnesAreDropped) {
    ConsoleSession session;
    ScriptedHandler handler;
    handler.beforeFirstReport = [&] {
        ASSERT_TRUE(session.deliverSignal(1));
        // Room again means the watcher took the first signal; it now offers a
        // stop request nobody reads yet, so this one stays pending.
        const auto deadline = std::chrono::steady_clock::now() + qvl_test::kPatience;
        while (!session.deliverSignal(2)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(session.deliverSignal(3));
            std::this_thread::sleep_for(10ms);
        }
    };

    EXPECT_EQ(runWithin(session, handler, qvl_test::kPatience), (ExecuteResult{false, 0}));
    EXPECT_EQ(handler.taken.size(), 1u);
}

TEST(ConsoleSession, aSignalWhileRunningCarriesTheRunningReport) {
    ConsoleSession session;
    ScriptedHandler handler;
    std::thread interrupter;
    handler.beforeFirstReport = [&] {
        interrupter = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            (void)session.deliverSignal(2);
        });
    };

    EXPECT_EQ(runWithin(session, handler, qvl_test::kPatience), (ExecuteResult{false, 0}));
    interrupter.join();
    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0].currentStatus, running());
}

// Without the watcher no signal could reach the handler: it must not run.
TEST(ConsoleSession, aWatcherThatCannotStartIsAnErrorAndRunsNothing) {
    ConsoleSession session([](std::function<void()>) -> platform::Result<std::thread> {
        return platform::Error::withMessage("no thread", platform::ErrorCode::win32(8));
    });
    ScriptedHandler handler;
    handler.beforeFirstReport = [] { ADD_FAILURE() << "the handler ran"; };
    const auto result = session.run(handler, {L"quarvel-gateway"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "no thread");
    EXPECT_FALSE(handler.returned);
}

// The host ends its process right after the session: end() must leave no
// thread of the session running, even one that took a stop it offered in
// vain, and signals after it are still taken safely.
TEST(ConsoleSession, endLeavesNoWatcherRunningAndSignalsAfterItAreSafe) {
    std::atomic<bool> watcherDone{false};
    ConsoleSession session([&](std::function<void()> body) -> platform::Result<std::thread> {
        return std::thread([&watcherDone, body = std::move(body)] {
            body();
            watcherDone = true;
        });
    });
    // Returns by itself, reading no request, while a signal's stop request
    // is on offer.
    struct ReturnsAtOnce final : platform::ServiceHandler {
        ConsoleSession* session = nullptr;
        ExecuteResult Execute(const std::vector<std::wstring>&, Channel<ControlRequest>&,
                              Channel<StatusReport>& changes) override {
            EXPECT_TRUE(session->deliverSignal(2));
            changes.send(running());
            return {false, 0};
        }
    } handler;
    handler.session = &session;
    const auto ran = session.run(handler, {L"quarvel-gateway"});
    ASSERT_TRUE(ran.ok());

    session.end();
    EXPECT_TRUE(watcherDone.load());
    (void)session.deliverSignal(2);
    (void)session.deliverSignal(2);
    session.end();
}

}  // namespace
