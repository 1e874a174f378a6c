// Waiting on the first of several events: channel operations, a context's
// done signal, a one-shot timer. Sources wake a selector through a Waker
// they hold only while it is registered, so a wait costs no CPU until
// something happens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

// Now plus `delay`; a delay beyond the clock's range (milliseconds::max(),
// say) gives Clock::time_point::max(), "never", instead of overflowing.
[[nodiscard]] inline Clock::time_point deadlineAfter(std::chrono::milliseconds delay) {
    const auto now = Clock::now();
    if (delay <= std::chrono::milliseconds::zero()) return now;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    return delay >= room ? Clock::time_point::max() : now + delay;
}

// Wakes one waiting thread. Subclasses may wake something else instead
// (a Windows event, say); they must stay cheap and must not block.
class Waker {
public:
    virtual ~Waker() = default;
    virtual void notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signaled_ = true;
        }
        cv_.notify_one();
    }

    // Waits for a notification (consuming it) or the deadline.
    void wait(std::optional<Clock::time_point> deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        // "Never" is waited for without a deadline: timed waits convert it
        // to other clocks and may overflow.
        if (deadline && *deadline != Clock::time_point::max()) {
            cv_.wait_until(lock, *deadline, [this] { return signaled_; });
        } else {
            cv_.wait(lock, [this] { return signaled_; });
        }
        signaled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

// The wakers registered with one event source.
class WakerList {
public:
    void add(const std::shared_ptr<Waker>& waker) { wakers_.push_back(waker); }

    void remove(const std::shared_ptr<Waker>& waker) {
        for (std::size_t i = 0; i < wakers_.size(); ++i) {
            if (wakers_[i] == waker) {
                wakers_[i] = std::move(wakers_.back());
                wakers_.pop_back();
                return;
            }
        }
    }

    // Copied out so the source can notify after releasing its own lock.
    [[nodiscard]] std::vector<std::shared_ptr<Waker>> snapshot() const { return wakers_; }

    static void notifyAll(const std::vector<std::shared_ptr<Waker>>& wakers) {
        for (const auto& w : wakers) w->notify();
    }

private:
    std::vector<std::shared_ptr<Waker>> wakers_;
};

// One alternative of a select.
class SelectCase {
public:
    virtual ~SelectCase() = default;
    // Performs the operation if it can complete now.
    [[nodiscard]] virtual bool tryComplete() = 0;
    virtual void subscribe(const std::shared_ptr<Waker>& waker) = 0;
    virtual void unsubscribe(const std::shared_ptr<Waker>& waker) = 0;
    [[nodiscard]] virtual std::optional<Clock::time_point> deadline() const { return std::nullopt; }
};

// Blocks until one case completes and returns its index. When several could
// complete, the first in the list wins.
std::size_t select(std::initializer_list<SelectCase*> cases);

}  // namespace platform
