#include "platform/core/console_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Channel;
using platform::ConsoleSession;
using platform::ControlRequest;
using platform::ExecuteResult;
using platform::StatusReport;
namespace svc = platform::svc;

StatusReport report(std::uint32_t state, std::uint32_t accepted = 0) {
    StatusReport r;
    r.state = state;
    r.acceptedControls = accepted;
    return r;
}

// Behaves as the host's handler does towards its runner: start-pending,
// running, then requests until a stop, then stop-pending. The hooks let a
// test act (send signals) at the moments that matter.
class ScriptedHandler final : public platform::ServiceHandler {
public:
    std::function<void()> beforeFirstReport = [] {};
    std::function<void()> afterStopTaken = [] {};
    std::vector<ControlRequest> taken;
    std::vector<std::wstring> args;

    ExecuteResult Execute(const std::vector<std::wstring>& startArgs, Channel<ControlRequest>& r,
                          Channel<StatusReport>& changes) override {
        args = startArgs;
        beforeFirstReport();
        changes.send(report(svc::kStartPending));
        changes.send(report(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown));
        for (;;) {
            taken.push_back(r.receive());
            if (taken.back().command == svc::kControlStop) {
                afterStopTaken();
                changes.send(report(svc::kStopPending));
                return {false, 0};
            }
        }
    }
};

// A deadlock would otherwise hang the whole run.
ExecuteResult runWithin(ConsoleSession& session, ScriptedHandler& handler, std::chrono::seconds limit) {
    auto result = std::async(std::launch::async, [&] { return session.run(handler, {L"quarvel-gateway"}); });
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "the console session did not finish within %llds\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
    return result.get();
}

TEST(ConsoleSession, aSignalBeforeTheControlLoopStopsOnceTheHandlerReads) {
    ConsoleSession session;
    ScriptedHandler handler;
    handler.beforeFirstReport = [&] { EXPECT_TRUE(session.deliverSignal(2)); };

    EXPECT_EQ(runWithin(session, handler, 20s), (ExecuteResult{false, 0}));

    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0].command, svc::kControlStop);
    // The reports made while the request waited were taken and kept.
    EXPECT_EQ(handler.taken[0].currentStatus, report(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown));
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

    EXPECT_EQ(runWithin(session, handler, 20s), (ExecuteResult{false, 0}));
    EXPECT_EQ(handler.taken.size(), 1u);
}

TEST(ConsoleSession, onePendingSignalWaitsWhileAStopRequestIsOfferedAndFurtherOnesAreDropped) {
    ConsoleSession session;
    ScriptedHandler handler;
    handler.beforeFirstReport = [&] {
        ASSERT_TRUE(session.deliverSignal(1));
        // Room again means the watcher took the first signal; it now offers a
        // stop request nobody reads yet, so this one stays pending.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!session.deliverSignal(2)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(session.deliverSignal(3));
            std::this_thread::sleep_for(10ms);
        }
    };

    EXPECT_EQ(runWithin(session, handler, 20s), (ExecuteResult{false, 0}));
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

    EXPECT_EQ(runWithin(session, handler, 20s), (ExecuteResult{false, 0}));
    interrupter.join();
    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0].currentStatus, report(svc::kRunning, svc::kAcceptStop | svc::kAcceptShutdown));
}

}  // namespace
