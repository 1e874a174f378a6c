#include "platform/win/context_event.h"
#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"

namespace platform::win {

// Owns the event: the context may notify its wakers after the registration
// has gone, so the event lives as long as the last reference to the waker.
class ContextEvent::EventWaker final : public Waker {
public:
    EventWaker() : event_(QVL_FAULT_POINT(FaultSite::ContextDoneEvent, nullptr, ::CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
        if (!event_) error_ = lastError();
    }
    void notify() override {
        if (event_) ::SetEvent(event_.get());
    }
    [[nodiscard]] HANDLE event() const noexcept { return event_.get(); }
    [[nodiscard]] const Error& error() const noexcept { return error_; }

private:
    UniqueKernelHandle event_;
    Error error_;
};

ContextEvent::ContextEvent(const Context& context) : waker_(std::make_shared<EventWaker>()) {
    registration_ = context.subscribe(waker_);
}

HANDLE ContextEvent::event() const noexcept { return waker_->event(); }

const Error& ContextEvent::error() const noexcept { return waker_->error(); }

}  // namespace platform::win
