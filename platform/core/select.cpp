#include "platform/core/select.h"

#include <initializer_list>
#include <utility>

namespace platform {

namespace {

std::optional<Clock::time_point> earliestDeadline(std::initializer_list<SelectCase*> cases) {
    std::optional<Clock::time_point> earliest;
    for (SelectCase* c : cases) {
        const auto d = c->deadline();
        if (d && (!earliest || *d < *earliest)) earliest = d;
    }
    return earliest;
}

class Subscription {
public:
    Subscription(std::initializer_list<SelectCase*> cases, std::shared_ptr<Waker> waker)
        : cases_(cases), waker_(std::move(waker)) {
        for (SelectCase* c : cases_) c->subscribe(waker_);
    }
    ~Subscription() {
        for (SelectCase* c : cases_) c->unsubscribe(waker_);
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    std::initializer_list<SelectCase*> cases_;
    std::shared_ptr<Waker> waker_;
};

}  // namespace

std::size_t select(std::initializer_list<SelectCase*> cases) {
    auto waker = std::make_shared<Waker>();
    // Subscribing before the first attempt means a change between an attempt
    // and the wait is never missed: it leaves the waker signalled.
    const Subscription subscription(cases, waker);
    const auto deadline = earliestDeadline(cases);
    for (;;) {
        std::size_t index = 0;
        for (SelectCase* c : cases) {
            if (c->tryComplete()) return index;
            ++index;
        }
        waker->wait(deadline);
    }
}

}  // namespace platform
