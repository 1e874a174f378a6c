/*
 * Spreads cancellation down a tree of nodes and wakes whoever waits on them. A child keeps its
 * parent alive, while a parent refers to its children weakly. Each node's mutex guards its done
 * flag, children and wakers. Cancelling sets the flag and takes the lists under that lock, then
 * notifies and descends without it.
 */
#include "platform/core/context.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/context_node.h"

namespace platform {

namespace detail {

namespace {

// Takes the parent's lock itself, so the caller must not hold it. Entries whose node is gone are
// dropped as well.
void removeChild(ContextNode& parent, const ContextNode* child) {
    std::lock_guard<std::mutex> lock(parent.mutex);
    auto& kids = parent.children;
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [child](const std::weak_ptr<ContextNode>& k) {
                                  const auto locked = k.lock();
                                  return !locked || locked.get() == child;
                              }),
               kids.end());
}

// The caller holds the parent's mutex. Expired entries are swept only at a threshold that follows
// the live count: with 300 left after a sweep, the next comes at 600, or at kFirstSweep if that is
// larger.
void addChild(ContextNode& parent, const std::shared_ptr<ContextNode>& child) {
    auto& kids = parent.children;
    if (kids.size() >= parent.sweepAt) {
        kids.erase(std::remove_if(kids.begin(), kids.end(), [](const std::weak_ptr<ContextNode>& k) { return k.expired(); }),
                   kids.end());
        parent.sweepAt = std::max(ContextNode::kFirstSweep, 2 * kids.size());
    }
    kids.push_back(child);
}

void cancelNode(const std::shared_ptr<ContextNode>& node) {
    std::vector<std::weak_ptr<ContextNode>> children;
    std::vector<std::shared_ptr<Waker>> wakers;
    {
        std::lock_guard<std::mutex> lock(node->mutex);
        // Tested and set under one lock, so of two concurrent calls one does the work and the
        // other returns.
        if (node->done) return;
        node->done = true;
        // Each cancelled child locks this node again to detach itself, so the recursion must run
        // after the lock is released; by then the list is empty.
        children.swap(node->children);
        wakers = node->wakers.snapshot();
    }
    WakerList::notifyAll(wakers);
    for (const auto& weak : children) {
        if (auto child = weak.lock()) cancelNode(child);
    }
    // Detach from the parent so a long-lived context does not collect one
    // entry per finished daemon run.
    if (node->parent) removeChild(*node->parent, node.get());
}

}  // namespace
}  // namespace detail

using detail::ContextNode;

Context Context::background() {
    // Never destroyed: tasks that outlive main() (a run still winding down
    // at exit) may still derive from it.
    static const auto* const root = new std::shared_ptr<ContextNode>([] {
        auto node = std::make_shared<ContextNode>();
        node->isRoot = true;
        return node;
    }());
    return Context(*root);
}

bool Context::isDone() const {
    std::lock_guard<std::mutex> lock(node_->mutex);
    return node_->done;
}

Error Context::err() const { return isDone() ? Error::canceled() : Error(); }

void Context::wait() const {
    auto waker = std::make_shared<Waker>();
    // Registered before the first isDone(), so a cancel between that check and the wait still
    // notifies the waker.
    const Registration registration(node_, waker);
    while (!isDone()) waker->wait(std::nullopt);
}

bool Context::waitFor(std::chrono::milliseconds timeout) const {
    const auto deadline = deadlineAfter(timeout);
    auto waker = std::make_shared<Waker>();
    const Registration registration(node_, waker);
    // Done is tested before the deadline, so a context cancelled just as the time runs out still
    // counts as done.
    while (!isDone()) {
        if (Clock::now() >= deadline) return false;
        waker->wait(deadline);
    }
    return true;
}

Context::Registration Context::subscribe(std::shared_ptr<Waker> waker) const {
    return Registration(node_, std::move(waker));
}

Context::Registration::Registration(std::shared_ptr<ContextNode> node, std::shared_ptr<Waker> waker)
    : node_(std::move(node)), waker_(std::move(waker)) {
    bool alreadyDone = false;
    {
        std::lock_guard<std::mutex> lock(node_->mutex);
        alreadyDone = node_->done;
        if (!alreadyDone) node_->wakers.add(waker_);
    }
    // cancelNode has already taken its snapshot of wakers, so the notification has to come from
    // here, outside the lock.
    if (alreadyDone) waker_->notify();
}

Context::Registration::Registration(Registration&& other) noexcept
    : node_(std::move(other.node_)), waker_(std::move(other.waker_)) {}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        node_ = std::move(other.node_);
        waker_ = std::move(other.waker_);
    }
    return *this;
}

Context::Registration::~Registration() { release(); }

void Context::Registration::release() {
    if (!node_) return;
    {
        std::lock_guard<std::mutex> lock(node_->mutex);
        // A cancel that took its snapshot earlier may still notify the waker after this; the
        // snapshot's shared pointer keeps it alive.
        node_->wakers.remove(waker_);
    }
    node_.reset();
    waker_.reset();
}

void CancelFunc::operator()() const {
    if (node_) detail::cancelNode(node_);
}

std::pair<Context, CancelFunc> withCancel(const Context& parent) {
    auto child = std::make_shared<ContextNode>();
    child->parent = parent.node_;
    bool parentDone = false;
    {
        // Reading the flag and adding the child under one lock leaves no gap: either the cancel
        // finds the child in the list, or the child sees a done parent. The root is never
        // cancelled, so it keeps no children.
        std::lock_guard<std::mutex> lock(parent.node_->mutex);
        parentDone = parent.node_->done;
        if (!parentDone && !parent.node_->isRoot) detail::addChild(*parent.node_, child);
    }
    // This child was not added to the parent's list, so no other thread can reach it yet and no
    // lock is needed.
    if (parentDone) child->done = true;
    return {Context(child), CancelFunc(child)};
}

// Unlike Registration, this does not notify for a context that is already done; tryComplete
// reports that.
void DoneCase::subscribe(const std::shared_ptr<Waker>& waker) {
    std::lock_guard<std::mutex> lock(context_.node()->mutex);
    context_.node()->wakers.add(waker);
}

void DoneCase::unsubscribe(const std::shared_ptr<Waker>& waker) {
    std::lock_guard<std::mutex> lock(context_.node()->mutex);
    context_.node()->wakers.remove(waker);
}

}  // namespace platform
