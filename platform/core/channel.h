// A queue between tasks. With capacity 0 it is a rendezvous: a sender waits
// until a receiver has taken the item. With capacity N up to N items wait
// in the queue.
//
// Blocking operations (send, receive) park and announce themselves, so a
// select on the other side (SendCase, ReceiveCase) can meet them. Two selects
// never meet each other on a rendezvous channel: at least one side of each
// hand-over must block.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/select.h"

namespace platform {

template <typename T>
class Channel {
public:
    explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void send(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (capacity_ == 0) {
            spaceCv_.wait(lock, [this] { return !offered_; });
            offered_ = std::move(item);
            const auto ticket = ++offerCount_;
            changed(lock);
            lock.lock();
            spaceCv_.wait(lock, [this, ticket] { return takenCount_ >= ticket; });
            return;
        }
        spaceCv_.wait(lock, [this] { return items_.size() < capacity_; });
        items_.push_back(std::move(item));
        changed(lock);
    }

    [[nodiscard]] T receive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waitingReceivers_;
        changed(lock);
        lock.lock();
        itemCv_.wait(lock, [this] { return hasItem(); });
        --waitingReceivers_;
        T item = takeLocked();
        changed(lock);
        return item;
    }

    // Takes an item that is ready now: one queued, or one a blocked sender
    // offers.
    [[nodiscard]] std::optional<T> tryReceive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!hasItem()) return std::nullopt;
        T item = takeLocked();
        changed(lock);
        return item;
    }

    // Hands the item over if that can complete now: room in the queue, or a
    // receiver blocked waiting. On failure the item is left untouched.
    [[nodiscard]] bool trySend(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (capacity_ == 0) {
            // A parked receiver leaves only with an item, so once offered
            // the hand-over is as good as done.
            if (offered_ || waitingReceivers_ == 0) return false;
            offered_ = std::move(item);
            ++offerCount_;
        } else {
            if (items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
        }
        changed(lock);
        return true;
    }

    void subscribe(const std::shared_ptr<Waker>& waker) {
        std::lock_guard<std::mutex> lock(mutex_);
        wakers_.add(waker);
    }
    void unsubscribe(const std::shared_ptr<Waker>& waker) {
        std::lock_guard<std::mutex> lock(mutex_);
        wakers_.remove(waker);
    }

private:
    [[nodiscard]] bool hasItem() const { return capacity_ == 0 ? offered_.has_value() : !items_.empty(); }

    T takeLocked() {
        if (capacity_ != 0) {
            T item = std::move(items_.front());
            items_.pop_front();
            return item;
        }
        T item = std::move(*offered_);
        offered_.reset();
        ++takenCount_;
        return item;
    }

    // Releases the lock and wakes everyone who may now proceed.
    void changed(std::unique_lock<std::mutex>& lock) {
        const auto wakers = wakers_.snapshot();
        lock.unlock();
        itemCv_.notify_all();
        spaceCv_.notify_all();
        WakerList::notifyAll(wakers);
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable itemCv_;
    std::condition_variable spaceCv_;
    WakerList wakers_;
    std::deque<T> items_;        // capacity > 0
    std::optional<T> offered_;   // capacity 0: the item being handed over
    std::size_t waitingReceivers_ = 0;
    // Offers are taken in the order made, so a sender knows its item is
    // taken once the taken count reaches its offer's number.
    unsigned long long offerCount_ = 0;
    unsigned long long takenCount_ = 0;
};

// Select case: receive one item into `out`.
template <typename T>
class ReceiveCase final : public SelectCase {
public:
    ReceiveCase(Channel<T>& channel, std::optional<T>& out) : channel_(channel), out_(out) {}
    [[nodiscard]] bool tryComplete() override {
        out_ = channel_.tryReceive();
        return out_.has_value();
    }
    void subscribe(const std::shared_ptr<Waker>& waker) override { channel_.subscribe(waker); }
    void unsubscribe(const std::shared_ptr<Waker>& waker) override { channel_.unsubscribe(waker); }

private:
    Channel<T>& channel_;
    std::optional<T>& out_;
};

// Select case: send `item`.
template <typename T>
class SendCase final : public SelectCase {
public:
    SendCase(Channel<T>& channel, T item) : channel_(channel), item_(std::move(item)) {}
    [[nodiscard]] bool tryComplete() override { return channel_.trySend(item_); }
    void subscribe(const std::shared_ptr<Waker>& waker) override { channel_.subscribe(waker); }
    void unsubscribe(const std::shared_ptr<Waker>& waker) override { channel_.unsubscribe(waker); }

private:
    Channel<T>& channel_;
    T item_;
};

}  // namespace platform
