// A context's done state as a Windows event, for a thread that waits on it
// together with kernel objects.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <thread>

#include "platform/core/context.h"
#include "platform/win/context_event.h"
#include "platform/win/unique_handle.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

using platform::Context;
using platform::win::ContextEvent;

// When the context the event follows is cancelled, if at all.
enum class Cancel { Never, BeforeTheEvent, AfterTheEvent, ItsParentAfterTheEvent };

struct StateCase {
    const char* name;
    Cancel cancel = Cancel::Never;
    bool set = false;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ContextEventState : public ::testing::TestWithParam<StateCase> {};

TEST_P(ContextEventState, IsSetOnceTheContextIsDone) {
    const StateCase& c = GetParam();
    auto [parent, cancelParent] = platform::withCancel(Context::background());
    auto [context, cancel] = platform::withCancel(parent);
    if (c.cancel == Cancel::BeforeTheEvent) cancel();

    const auto created = ContextEvent::create(context);
    ASSERT_TRUE(created.ok()) << created.error().message();
    EXPECT_FALSE(created.error());
    const ContextEvent& event = created.value();
    ASSERT_NE(event.event(), nullptr);
    if (c.cancel == Cancel::AfterTheEvent) cancel();
    if (c.cancel == Cancel::ItsParentAfterTheEvent) cancelParent();

    const DWORD expected = c.set ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    EXPECT_EQ(::WaitForSingleObject(event.event(), 0), expected);
    // It stays so: every waiter, not just the first, sees the end.
    EXPECT_EQ(::WaitForSingleObject(event.event(), 0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContextEventState,
    ::testing::Values(StateCase{.name = "UnsetWhileTheContextLives"},
                      StateCase{.name = "SetAtOnceForAContextDoneAlready", .cancel = Cancel::BeforeTheEvent, .set = true},
                      StateCase{.name = "SetByTheCancel", .cancel = Cancel::AfterTheEvent, .set = true},
                      StateCase{.name = "SetByTheParentsCancel", .cancel = Cancel::ItsParentAfterTheEvent, .set = true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ContextEvent, WakesAWaitOnSeveralObjectsWhenCancelledFromAnotherThread) {
    auto [context, cancel] = platform::withCancel(Context::background());
    const auto created = ContextEvent::create(context);
    ASSERT_TRUE(created.ok()) << created.error().message();
    const ContextEvent& event = created.value();
    ASSERT_NE(event.event(), nullptr);
    // Another object of the wait, never signalled, as a pipe read would be.
    const platform::win::UniqueKernelHandle other(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(other);

    std::thread canceller([cancel = cancel] { cancel(); });
    const std::array<HANDLE, 2> objects{other.get(), event.event()};
    const DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(objects.size()), objects.data(), FALSE,
                                                 static_cast<DWORD>(std::chrono::milliseconds(kPatience).count()));
    canceller.join();
    EXPECT_EQ(woken, WAIT_OBJECT_0 + 1);
}

// The event follows one context only: a sibling's cancel, or the end of
// the event's own registration, does not touch it.
TEST(ContextEvent, FollowsOnlyItsOwnContext) {
    auto [parent, cancelParent] = platform::withCancel(Context::background());
    auto [context, cancel] = platform::withCancel(parent);
    auto [sibling, cancelSibling] = platform::withCancel(parent);
    const auto created = ContextEvent::create(context);
    ASSERT_TRUE(created.ok()) << created.error().message();
    const ContextEvent& event = created.value();
    ASSERT_NE(event.event(), nullptr);

    cancelSibling();
    EXPECT_EQ(::WaitForSingleObject(event.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    {
        const auto gone = ContextEvent::create(context);
        ASSERT_TRUE(gone.ok()) << gone.error().message();
    }
    EXPECT_EQ(::WaitForSingleObject(event.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    cancel();
    EXPECT_EQ(::WaitForSingleObject(event.event(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace qvl_test
