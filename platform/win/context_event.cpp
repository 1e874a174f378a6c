#include "platform/win/context_event.h"

#include <utility>

#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"

namespace platform::win {

// Owns the event: the context may notify its wakers after the registration
// has gone, so the event lives as long as the last reference to the waker.
class ContextEvent::EventWaker final : public Waker {
public:
    explicit EventWaker(UniqueKernelHandle event) : event_(std::move(event)) {}
    void notify() override { ::SetEvent(event_.get()); }
    [[nodiscard]] HANDLE event() const noexcept { return event_.get(); }

private:
    UniqueKernelHandle event_;
};

Result<ContextEvent> ContextEvent::create(const Context& context) {
    UniqueKernelHandle event(
        QVL_FAULT_POINT(FaultSite::ContextDoneEvent, nullptr, ::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!event) return lastError();
    auto waker = std::make_shared<EventWaker>(std::move(event));
    Context::Registration registration = context.subscribe(waker);
    return ContextEvent(std::move(waker), std::move(registration));
}

ContextEvent::ContextEvent(std::shared_ptr<EventWaker> waker, Context::Registration registration)
    : waker_(std::move(waker)), registration_(std::move(registration)) {}

HANDLE ContextEvent::event() const noexcept { return waker_->event(); }

}  // namespace platform::win
