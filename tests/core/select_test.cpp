/*
 * Exercises platform::select, which waits on a list of cases and returns the index of the one that
 * completed. A receive case stores its value in an optional owned by the caller, a send case
 * carries its value with it, and timers and done contexts take part as cases like the others. The
 * first tests fix which case wins and what happens to those that lose. The stress tests then race
 * select against cancels and blocking threads, and many waits include a long timer so that a lost
 * wake-up shows as a wrong index instead of a hang.
 */
#include "platform/core/select.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/channel.h"
#include "platform/core/context.h"
#include "platform/core/timer.h"
#include "tests/support/patience.h"

namespace {

using namespace std::chrono_literals;
using platform::Channel;
using platform::DoneCase;
using platform::OneShotTimer;
using platform::ReceiveCase;
using platform::select;
using platform::SendCase;

TEST(Select, ReceivesFromABlockedSender) {
    Channel<int> in;
    Channel<int> out;
    std::thread sender([&] { in.send(7); });
    std::optional<int> got;
    ReceiveCase<int> receive(in, got);
    // Nobody receives from out, so this case must stay pending while select waits for the 7.
    SendCase<int> send(out, 1);
    EXPECT_EQ(select({&receive, &send}), 0u);
    EXPECT_EQ(got, std::optional<int>(7));
    sender.join();
}

TEST(Select, SendsToABlockedReceiver) {
    Channel<int> in;
    Channel<int> out;
    auto receiver = std::async(std::launch::async, [&] { return out.receive(); });
    std::optional<int> got;
    ReceiveCase<int> receive(in, got);
    SendCase<int> send(out, 5);
    EXPECT_EQ(select({&receive, &send}), 1u);
    EXPECT_EQ(receiver.get(), 5);
    // A case that loses must leave its optional untouched.
    EXPECT_FALSE(got.has_value());
}

TEST(Select, FirstReadyCaseWins) {
    Channel<int> a(1);
    Channel<int> b(1);
    a.send(1);
    b.send(2);
    std::optional<int> fromA;
    std::optional<int> fromB;
    ReceiveCase<int> receiveA(a, fromA);
    ReceiveCase<int> receiveB(b, fromB);
    // Position in the list decides between ready cases, not the order in which the channels were
    // filled: b was filled second but is listed first.
    EXPECT_EQ(select({&receiveB, &receiveA}), 0u);
    EXPECT_EQ(fromB, std::optional<int>(2));
    EXPECT_EQ(b.tryReceive(), std::nullopt);
    EXPECT_EQ(a.tryReceive(), std::optional<int>(1));  // untouched
}

TEST(Select, ReadyChannelBeforeAnExpiredTimerWins) {
    Channel<int> a(1);
    a.send(3);
    // With no delay the timer is due at once, so the first select finds two ready cases and takes
    // the channel by position. The second select finds the channel empty, and the same timer, not
    // used up by losing, wins.
    OneShotTimer timer(0ms);
    std::optional<int> got;
    ReceiveCase<int> receive(a, got);
    EXPECT_EQ(select({&receive, &timer}), 0u);
    std::optional<int> none;
    ReceiveCase<int> again(a, none);
    EXPECT_EQ(select({&again, &timer}), 1u);
}

TEST(Select, OneShotTimerFiresAfterItsDelay) {
    Channel<int> never;
    std::optional<int> got;
    ReceiveCase<int> receive(never, got);
    // Taken before the timer is made, so the measured time cannot come out shorter than the delay
    // the timer has waited.
    const auto start = platform::Clock::now();
    OneShotTimer timer(40ms);
    EXPECT_EQ(select({&receive, &timer}), 1u);
    EXPECT_GE(platform::Clock::now() - start, 40ms);
}

TEST(Select, EarliestOfTwoTimersFires) {
    OneShotTimer late(10s);
    OneShotTimer soon(20ms);
    EXPECT_EQ(select({&late, &soon}), 1u);
}

TEST(Select, TimerWithoutPracticalLimitNeverFires) {
    auto [ctx, cancel] = platform::withCancel(platform::Context::background());
    // Adding this duration to the current time would overflow, so the timer must treat it as no
    // limit; a wrapped deadline would lie in the past and fire before the 20 ms timer.
    OneShotTimer forever(std::chrono::milliseconds::max());
    OneShotTimer soon(20ms);
    EXPECT_EQ(select({&forever, &soon}), 1u);
    // The init capture makes a copy, because C++17 does not let a lambda capture a structured
    // binding by its name.
    std::thread canceller([cancel = cancel] {
        std::this_thread::sleep_for(10ms);
        cancel();
    });
    DoneCase done(ctx);
    EXPECT_EQ(select({&forever, &done}), 1u);
    canceller.join();
}

TEST(Select, DoneCaseOfADoneContextCompletesAtOnce) {
    auto [ctx, cancel] = platform::withCancel(platform::Context::background());
    cancel();
    DoneCase done(ctx);
    OneShotTimer timer(10s);
    EXPECT_EQ(select({&timer, &done}), 1u);
}

TEST(Select, WokenByAConcurrentCancel) {
    auto [parent, cancel] = platform::withCancel(platform::Context::background());
    // The waiter watches the child context while the parent is cancelled, so the cancel has to
    // travel down before it can wake select.
    auto [ctx, cancelCtx] = platform::withCancel(parent);
    Channel<int> never;
    auto waiter = std::async(std::launch::async, [&, ctx = ctx] {
        std::optional<int> got;
        ReceiveCase<int> receive(never, got);
        DoneCase done(ctx);
        OneShotTimer guard(qvl_test::kPatience);
        return select({&receive, &done, &guard});
    });
    // Gives the waiter time to block inside select. Should it be slower than that, it finds the
    // context done already and still returns 1.
    std::this_thread::sleep_for(20ms);
    cancel();
    EXPECT_EQ(waiter.get(), 1u);
    cancelCtx();
}

// A restart wait as the supervisor does it: the timer, unless the context
// ends first. Cancels land at random moments around the wait.
TEST(SelectStress, CancelRacingWithTheWait) {
    for (int round = 0; round < 50; ++round) {
        auto [ctx, cancel] = platform::withCancel(platform::Context::background());
        std::thread canceller([cancel = cancel, round] {
            // The cancel comes after 0 to 980 microseconds while the timer runs for 0 or 1 ms, so
            // either can be first and both indices are accepted below.
            std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
            cancel();
        });
        DoneCase done(ctx);
        OneShotTimer timer(std::chrono::milliseconds(round % 2));
        const auto index = select({&done, &timer});
        EXPECT_TRUE(index == 0 || index == 1);
        canceller.join();
        // Whichever case won, the context is done once the canceller has been joined, and a new
        // case on it must complete at once.
        DoneCase after(ctx);
        OneShotTimer guard(10s);
        EXPECT_EQ(select({&after, &guard}), 0u);
    }
}

// Selects on both ends of two channels against blocking peers that come and
// go: nothing is lost, nothing is taken twice.
TEST(SelectStress, SelectAgainstConcurrentBlockingPeers) {
    Channel<int> requests;
    Channel<int> replies(1);
    constexpr int kClients = 4;
    constexpr int kPerClient = 200;
    std::atomic<long long> replySum{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            // The ranges of the clients do not overlap: client 0 sends 1 to 200 and client 3 sends
            // 3001 to 3200.
            for (int i = 1; i <= kPerClient; ++i) requests.send(c * 1000 + i);
        });
    }
    std::thread drainer([&] {
        for (int i = 0; i < kClients * kPerClient; ++i) replySum.fetch_add(replies.receive());
    });
    long long requestSum = 0;
    std::deque<int> pending;
    // Runs until 800 requests have been taken and the queue of replies is empty. After the last
    // request the receive case can no longer complete, and the remaining rounds only send.
    for (int handled = 0; handled < kClients * kPerClient || !pending.empty();) {
        std::optional<int> request;
        ReceiveCase<int> receive(requests, request);
        // A send case needs a value, and front() of an empty deque is undefined, so the reply is
        // offered only when one is waiting.
        if (!pending.empty()) {
            SendCase<int> reply(replies, pending.front());
            if (select({&reply, &receive}) == 0) {
                pending.pop_front();
                // The receive case lost, so request is empty and the steps below must be skipped.
                // If it won instead, the reply stays at the front of the queue for the next round.
                continue;
            }
        } else {
            OneShotTimer guard(10s);
            ASSERT_EQ(select({&receive, &guard}), 0u);
        }
        ASSERT_TRUE(request.has_value());
        requestSum += *request;
        pending.push_back(*request);
        ++handled;
    }
    for (auto& t : clients) t.join();
    drainer.join();
    long long expected = 0;
    for (int c = 0; c < kClients; ++c) {
        for (int i = 1; i <= kPerClient; ++i) expected += c * 1000 + i;
    }
    // Sums do not depend on the order in which the clients got through. The expected value is
    // 1,280,400: 1,200,000 from the client offsets and 4 times 20,100 from the counters.
    EXPECT_EQ(requestSum, expected);
    EXPECT_EQ(replySum.load(), expected);
}

}  // namespace
