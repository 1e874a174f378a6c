#include "platform/core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/context.h"
#include "tests/support/patience.h"

namespace {

using namespace std::chrono_literals;
using platform::Channel;

TEST(RendezvousChannel, SendWaitsUntilTheItemIsTaken) {
    Channel<int> channel;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        channel.send(42);
        sent.store(true);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(channel.receive(), 42);
    sender.join();
    EXPECT_TRUE(sent.load());
}

TEST(RendezvousChannel, TryOperationsNeedABlockedPeer) {
    Channel<int> channel;
    int item = 1;
    EXPECT_FALSE(channel.trySend(item));
    EXPECT_FALSE(channel.tryReceive().has_value());

    std::thread sender([&] { channel.send(7); });
    std::optional<int> got;
    while (!(got = channel.tryReceive())) std::this_thread::yield();
    EXPECT_EQ(*got, 7);
    sender.join();

    auto receiver = std::async(std::launch::async, [&] { return channel.receive(); });
    int offered = 9;
    while (!channel.trySend(offered)) std::this_thread::yield();
    EXPECT_EQ(receiver.get(), 9);
}

TEST(RendezvousChannel, FailedTrySendLeavesTheItem) {
    Channel<std::unique_ptr<int>> channel;
    auto item = std::make_unique<int>(5);
    EXPECT_FALSE(channel.trySend(item));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(*item, 5);
}

TEST(BufferedChannel, CapacityOneHoldsOneItem) {
    Channel<int> channel(1);
    channel.send(1);  // does not block
    int second = 2;
    EXPECT_FALSE(channel.trySend(second));
    EXPECT_EQ(second, 2);
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_FALSE(channel.tryReceive().has_value());
    EXPECT_TRUE(channel.trySend(second));
    EXPECT_EQ(channel.tryReceive(), std::optional<int>(2));
}

TEST(BufferedChannel, SendBlocksWhileFullAndKeepsOrder) {
    Channel<int> channel(2);
    channel.send(1);
    channel.send(2);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        channel.send(3);
        sent.store(true);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(channel.receive(), 1);
    sender.join();
    EXPECT_EQ(channel.receive(), 2);
    EXPECT_EQ(channel.receive(), 3);
}

// Many threads through one channel: every item arrives exactly once.
struct StressCase {
    const char* name;
    std::size_t capacity = 0;
    int senders = 0;
    int receivers = 0;
    bool selectSenders = false;    // senders use select with a done case
    bool selectReceivers = false;  // receivers use select with a done case
};

void PrintTo(const StressCase& c, std::ostream* os) {
    *os << c.name << " (capacity " << c.capacity << ", " << c.senders << " senders, " << c.receivers
        << " receivers)";
}

class ChannelStressTest : public ::testing::TestWithParam<StressCase> {};

constexpr int kItemsPerSender = 300;

TEST_P(ChannelStressTest, EveryItemArrivesOnce) {
    const StressCase& c = GetParam();
    Channel<int> channel(c.capacity);
    auto [ctx, cancel] = platform::withCancel(platform::Context::background());
    const int total = c.senders * kItemsPerSender;
    std::atomic<int> remaining{total};
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(total));

    std::vector<std::thread> threads;
    for (int s = 0; s < c.senders; ++s) {
        threads.emplace_back([&, s, &ctx = ctx] {
            for (int i = 0; i < kItemsPerSender; ++i) {
                const int item = s * kItemsPerSender + i;
                if (c.selectSenders) {
                    platform::SendCase<int> send(channel, item);
                    platform::DoneCase done(ctx);
                    if (platform::select({&send, &done}) != 0) return;
                } else {
                    channel.send(item);
                }
            }
        });
    }
    for (int r = 0; r < c.receivers; ++r) {
        threads.emplace_back([&, &ctx = ctx, &cancel = cancel] {
            for (;;) {
                std::optional<int> item;
                if (c.selectReceivers) {
                    platform::ReceiveCase<int> receive(channel, item);
                    platform::DoneCase done(ctx);
                    if (platform::select({&receive, &done}) != 0) return;
                } else {
                    item = channel.receive();
                    if (*item < 0) return;
                }
                seen[static_cast<std::size_t>(*item)].fetch_add(1);
                if (remaining.fetch_sub(1) == 1) cancel();
            }
        });
    }
    // Blocking receivers leave on a negative item, sent once all arrived.
    EXPECT_TRUE(ctx.waitFor(qvl_test::kPatience));
    if (!c.selectReceivers) {
        for (int r = 0; r < c.receivers; ++r) channel.send(-1);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(remaining.load(), 0);
    for (int i = 0; i < total; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelStressTest,
    ::testing::Values(
        StressCase{.name = "RendezvousBlocking", .capacity = 0, .senders = 4, .receivers = 4},
        StressCase{.name = "BufferedBlocking", .capacity = 3, .senders = 4, .receivers = 4},
        StressCase{.name = "CapacityOneBlocking", .capacity = 1, .senders = 4, .receivers = 2},
        StressCase{.name = "RendezvousSelectSenders", .capacity = 0, .senders = 4, .receivers = 3, .selectSenders = true},
        StressCase{
            .name = "RendezvousSelectReceivers", .capacity = 0, .senders = 3, .receivers = 4, .selectReceivers = true},
        StressCase{.name = "BufferedSelectBoth",
                   .capacity = 2,
                   .senders = 3,
                   .receivers = 3,
                   .selectSenders = true,
                   .selectReceivers = true}),
    [](const ::testing::TestParamInfo<StressCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
