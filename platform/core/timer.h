// A one-shot timer as a select case: it fires once its deadline has passed.
// Nothing runs in the meantime; the select simply waits no longer than the
// deadline.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/core/select.h"

namespace platform {

class OneShotTimer final : public SelectCase {
public:
    explicit OneShotTimer(std::chrono::milliseconds delay) : deadline_(deadlineAfter(delay)) {}
    [[nodiscard]] bool tryComplete() override { return Clock::now() >= deadline_; }
    void subscribe(const std::shared_ptr<Waker>&) override {}
    void unsubscribe(const std::shared_ptr<Waker>&) override {}
    [[nodiscard]] std::optional<Clock::time_point> deadline() const override { return deadline_; }

private:
    Clock::time_point deadline_;
};

}  // namespace platform
