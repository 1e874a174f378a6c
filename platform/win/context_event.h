// A Windows event that is set when a context is done, so a thread can wait
// for a context together with kernel objects in one WaitForMultipleObjects.
#pragma once

#include <memory>

#include "platform/core/context.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

class ContextEvent {
public:
    // If the event cannot be created, event() is null and callers wait
    // without it.
    explicit ContextEvent(const Context& context);

    [[nodiscard]] HANDLE event() const noexcept;

private:
    class EventWaker;
    std::shared_ptr<EventWaker> waker_;
    Context::Registration registration_;
};

}  // namespace platform::win
