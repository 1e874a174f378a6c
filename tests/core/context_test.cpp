/*
 * Exercises cancellation of derived contexts: tests derive contexts with withCancel, call the
 * returned cancel function, then check which contexts are done, which error they carry and how
 * often subscribed wakers were notified. Two helpers reach what those results leave out: the
 * number of children a node still tracks and the number of notifications a waker got.
 * Registrations and contexts are scoped with care, because several tests depend on what is still
 * alive when cancel runs. The two stress tests repeat this across threads and assert just what
 * must hold in whichever order the threads run.
 */
#include "platform/core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/context_node.h"

namespace {

using namespace std::chrono_literals;
using platform::Context;
using platform::withCancel;

// How many derived contexts `context` still keeps track of: finished ones
// are let go, so a long-lived context does not grow with every run.
std::size_t trackedChildren(const Context& context) {
    // Other threads may be deriving or cancelling at this moment, so the size is read under the
    // node's own mutex.
    const std::lock_guard<std::mutex> lock(context.node()->mutex);
    return context.node()->children.size();
}

// Counts instead of waking anything, so a test can tell one notification from two. The counter is
// atomic because notify() runs on whichever thread cancels or subscribes.
class CountingWaker final : public platform::Waker {
public:
    void notify() override { count.fetch_add(1); }
    std::atomic<int> count{0};
};

TEST(Context, RootIsNeverDone) {
    const Context root = Context::background();
    EXPECT_FALSE(root.isDone());
    EXPECT_FALSE(root.err());
    EXPECT_FALSE(root.waitFor(10ms));
    // Cancellation must not travel upwards: after the child is cancelled the background context is
    // still not done, and the child is no longer tracked.
    auto [child, cancel] = withCancel(root);
    cancel();
    EXPECT_FALSE(Context::background().isDone());
    EXPECT_EQ(trackedChildren(root), 0u);
}

TEST(Context, ErrIsTheCancellationErrorOnceDone) {
    auto [ctx, cancel] = withCancel(Context::background());
    EXPECT_FALSE(ctx.err());
    // An error that is not set must not count as a cancellation either.
    EXPECT_FALSE(ctx.err().isCanceled());
    cancel();
    const platform::Error err = ctx.err();
    EXPECT_TRUE(err.failed());
    EXPECT_TRUE(err.isCanceled());
    EXPECT_EQ(err.message(), "context canceled");
}

TEST(Context, CancelReachesDescendantsOnly) {
    // The tree is parent -> {node -> child -> grandchild, sibling}. Cancelling node must mark the
    // three on its branch and leave parent and sibling alone.
    auto [parent, cancelParent] = withCancel(Context::background());
    auto [node, cancelNode] = withCancel(parent);
    auto [sibling, cancelSibling] = withCancel(parent);
    auto [child, cancelChild] = withCancel(node);
    auto [grandchild, cancelGrandchild] = withCancel(child);

    cancelNode();
    EXPECT_TRUE(node.isDone());
    EXPECT_TRUE(child.isDone());
    EXPECT_TRUE(grandchild.isDone());
    EXPECT_TRUE(grandchild.err().isCanceled());
    EXPECT_FALSE(parent.isDone());
    EXPECT_FALSE(sibling.isDone());

    cancelParent();
    EXPECT_TRUE(sibling.isDone());
}

TEST(Context, CancelPassesThroughAContextItsOwnerDropped) {
    auto [parent, cancel] = withCancel(Context::background());
    // Starts as a placeholder so that it can outlive the block below. When the block ends, the
    // test holds no handle to the middle context, yet cancelling the parent must still pass
    // through it to the grandchild.
    Context grandchild = Context::background();
    {
        auto [child, cancelChild] = withCancel(parent);
        grandchild = withCancel(child).first;
    }
    cancel();
    EXPECT_TRUE(grandchild.isDone());
}

TEST(Context, CancellingTwiceIsHarmless) {
    auto [ctx, cancel] = withCancel(Context::background());
    auto waker = std::make_shared<CountingWaker>();
    // The registration has to stay in scope across the calls below; ending it would end the
    // subscription and leave the count at 0.
    const auto registration = ctx.subscribe(waker);
    cancel();
    cancel();
    // A copied cancel function acts on the same context, so this is the third cancel of one
    // context and must not notify again.
    const platform::CancelFunc copy = cancel;
    copy();
    EXPECT_TRUE(ctx.isDone());
    EXPECT_EQ(waker->count.load(), 1);
}

TEST(Context, EmptyCancelFuncDoesNothing) {
    const platform::CancelFunc empty;
    EXPECT_FALSE(empty);
    empty();
}

TEST(Context, ChildOfADoneParentIsBornDone) {
    auto [parent, cancel] = withCancel(Context::background());
    cancel();
    auto [child, cancelChild] = withCancel(parent);
    EXPECT_TRUE(child.isDone());
    EXPECT_TRUE(child.err().isCanceled());
    // A zero timeout works as a poll: a context that is already done answers true without waiting.
    EXPECT_TRUE(child.waitFor(0ms));
    auto [grandchild, cancelGrandchild] = withCancel(child);
    EXPECT_TRUE(grandchild.isDone());
    cancelChild();
}

TEST(Context, WaitForTimesOutWhileNotDone) {
    auto [ctx, cancel] = withCancel(Context::background());
    // Taken before the wait so the whole wait is measured. There is just a lower bound, since a
    // busy machine may wake the thread late.
    const auto start = platform::Clock::now();
    EXPECT_FALSE(ctx.waitFor(30ms));
    EXPECT_GE(platform::Clock::now() - start, 30ms);
    cancel();
}

TEST(Context, WaitForWithoutPracticalLimitEndsOnCancel) {
    auto [ctx, cancel] = withCancel(Context::background());
    // The init-capture gives the thread its own copy; a structured binding cannot be captured by
    // plain name before C++20.
    std::thread canceller([cancel = cancel] {
        std::this_thread::sleep_for(10ms);
        cancel();
    });
    // Adding this timeout to the current time would overflow, so the wait must not turn it into a
    // deadline that has already passed. The true result shows that it ended by the cancel.
    EXPECT_TRUE(ctx.waitFor(std::chrono::milliseconds::max()));
    canceller.join();
}

TEST(Context, WaitEndsOnCancelFromAnotherThread) {
    auto [parent, cancel] = withCancel(Context::background());
    auto [child, cancelChild] = withCancel(parent);
    std::thread canceller([cancel = cancel] {
        std::this_thread::sleep_for(10ms);
        cancel();
    });
    // The parent alone is cancelled, so the wake-up has to arrive through the child. Ten seconds
    // is a cap that turns a lost wake-up into a failure instead of a hang; the wait() after it
    // must return at once.
    EXPECT_TRUE(child.waitFor(10s));
    child.wait();
    canceller.join();
}

TEST(Context, SubscriberIsToldOnceWhileRegistered) {
    auto [ctx, cancel] = withCancel(Context::background());
    auto kept = std::make_shared<CountingWaker>();
    auto dropped = std::make_shared<CountingWaker>();
    const auto keep = ctx.subscribe(kept);
    { const auto gone = ctx.subscribe(dropped); }
    // The second registration has ended with its block while its waker is still alive, so a count
    // of 0 after the cancel is due to the registration, not to the waker's lifetime.
    EXPECT_EQ(kept->count.load(), 0);
    cancel();
    EXPECT_EQ(kept->count.load(), 1);
    EXPECT_EQ(dropped->count.load(), 0);

    // Subscribing to a context that is already done notifies during subscribe() itself; otherwise
    // a late subscriber would wait for an event that has passed.
    auto late = std::make_shared<CountingWaker>();
    const auto afterDone = ctx.subscribe(late);
    EXPECT_EQ(late->count.load(), 1);
}

TEST(Context, RegistrationMovesWithoutLosingTheSubscription) {
    auto [ctx, cancel] = withCancel(Context::background());
    auto waker = std::make_shared<CountingWaker>();
    // Outlives the registration it is moved from, whose destructor runs at the end of the block
    // and must not remove the subscription.
    platform::Context::Registration moved;
    {
        auto registration = ctx.subscribe(waker);
        moved = std::move(registration);
    }
    cancel();
    EXPECT_EQ(waker->count.load(), 1);
}

// The service-lifetime context outlives thousands of daemon runs, each with
// a context of its own: finished runs must not stay attached to it.
TEST(Context, FinishedChildrenAreLetGo) {
    auto [service, cancelService] = withCancel(Context::background());
    // Observes the first run's node without keeping it alive, so expiry proves the node was freed
    // and not merely taken off the list.
    std::weak_ptr<platform::detail::ContextNode> firstRun;
    for (int run = 0; run < 5000; ++run) {
        auto [ctx, cancel] = withCancel(service);
        if (run == 0) firstRun = ctx.node();
        cancel();
    }
    EXPECT_EQ(trackedChildren(service), 0u);
    EXPECT_TRUE(firstRun.expired());
    cancelService();
}

TEST(Context, ChildrenDroppedWithoutCancelDoNotPileUp) {
    auto [service, cancelService] = withCancel(Context::background());
    auto [live, cancelLive] = withCancel(service);
    for (int run = 0; run < 5000; ++run) {
        auto child = withCancel(service);
        (void)child;
    }
    // Nobody cancelled these children, so leftovers are allowed, but their number must stay
    // bounded: at most 64 after 5000 runs. The live child must survive any such cleaning up and
    // still be cancelled.
    EXPECT_LE(trackedChildren(service), 64u);
    cancelService();
    EXPECT_TRUE(live.isDone());
}

// Races that ThreadSanitizer watches: deriving and subscribing while the
// parent is cancelled. Whatever the order, every child ends done and every
// subscriber hears of it exactly once.
TEST(ContextStress, DeriveRacingWithCancel) {
    for (int round = 0; round < 20; ++round) {
        auto [parent, cancel] = withCancel(Context::background());
        constexpr int kThreads = 4;
        constexpr int kPerThread = 50;
        // One list per thread, sized before the threads start, so each thread appends to its own
        // list without a lock; the main thread reads them after the joins.
        std::vector<std::vector<Context>> children(kThreads);
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t, parent = parent] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < kPerThread; ++i) {
                    auto [child, cancelChild] = withCancel(parent);
                    auto [grandchild, cancelGrandchild] = withCancel(child);
                    children[static_cast<std::size_t>(t)].push_back(grandchild);
                    // Every third child detaches itself while the parent may be cancelling it.
                    if (i % 3 == 0) cancelChild();
                }
            });
        }
        go.store(true);
        // The delay grows from 0 to 950 microseconds over the 20 rounds, so the cancel lands at
        // different points of the deriving.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
        cancel();
        for (auto& th : threads) th.join();
        for (const auto& list : children) {
            for (const auto& c : list) EXPECT_TRUE(c.isDone());
        }
        EXPECT_EQ(trackedChildren(parent), 0u);
    }
}

TEST(ContextStress, SubscribeRacingWithCancel) {
    for (int round = 0; round < 20; ++round) {
        auto [parent, cancel] = withCancel(Context::background());
        auto [ctx, cancelCtx] = withCancel(parent);
        constexpr int kThreads = 4;
        constexpr int kPerThread = 50;
        std::vector<std::shared_ptr<CountingWaker>> wakers;
        for (int i = 0; i < kThreads * kPerThread; ++i) wakers.push_back(std::make_shared<CountingWaker>());
        // Held until the round ends, so no subscription is dropped before its notification.
        std::vector<platform::Context::Registration> registrations(wakers.size());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t, ctx = ctx] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Gives each pair of thread and step a slot of its own: t = 2 and i = 7 give
                    // 107. No two threads touch the same element.
                    const auto k = static_cast<std::size_t>(t * kPerThread + i);
                    registrations[k] = ctx.subscribe(wakers[k]);
                }
            });
        }
        // Parent and child cancelled at once from two threads.
        std::thread other([cancelCtx = cancelCtx] { cancelCtx(); });
        cancel();
        other.join();
        for (auto& th : threads) th.join();
        // A 0 would mean a subscriber slipped in between the cancel and the done check; a 2 would
        // mean both told it.
        for (const auto& w : wakers) EXPECT_EQ(w->count.load(), 1);
    }
}

}  // namespace
