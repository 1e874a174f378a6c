// A Windows event that is set when a context is done, so a thread can wait
// for a context together with kernel objects in one WaitForMultipleObjects.
#pragma once

#include <memory>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

class ContextEvent {
public:
    // The event for `context`, or why it could not be created.
    [[nodiscard]] static Result<ContextEvent> create(const Context& context);

    [[nodiscard]] HANDLE event() const noexcept;

private:
    class EventWaker;
    ContextEvent(std::shared_ptr<EventWaker> waker, Context::Registration registration);

    std::shared_ptr<EventWaker> waker_;
    Context::Registration registration_;
};

}  // namespace platform::win
