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
    // If the event cannot be created, event() is null and error() says why.
    explicit ContextEvent(const Context& context);

    [[nodiscard]] HANDLE event() const noexcept;
    [[nodiscard]] const Error& error() const noexcept;

private:
    class EventWaker;
    std::shared_ptr<EventWaker> waker_;
    Context::Registration registration_;
};

}  // namespace platform::win
