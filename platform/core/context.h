// A tree of cancellation scopes. Cancelling a context cancels every context
// derived from it; the root is never cancelled.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "platform/core/error.h"
#include "platform/core/select.h"

namespace platform {

namespace detail {
struct ContextNode;
}

class Context {
public:
    // The root context.
    [[nodiscard]] static Context background();

    [[nodiscard]] bool isDone() const;
    // No error until done, then the cancellation error.
    [[nodiscard]] Error err() const;
    // Blocks until done.
    void wait() const;
    // Blocks until done or the timeout; returns whether it is done.
    [[nodiscard]] bool waitFor(std::chrono::milliseconds timeout) const;

    // Notifies `waker` when the context is done (at once if it is done
    // already) for as long as the returned registration lives. The
    // notification may come on the cancelling thread.
    class Registration;
    [[nodiscard]] Registration subscribe(std::shared_ptr<Waker> waker) const;

    [[nodiscard]] const std::shared_ptr<detail::ContextNode>& node() const { return node_; }

private:
    friend class CancelFunc;
    friend std::pair<Context, class CancelFunc> withCancel(const Context& parent);
    explicit Context(std::shared_ptr<detail::ContextNode> node) : node_(std::move(node)) {}

    std::shared_ptr<detail::ContextNode> node_;
};

class Context::Registration {
public:
    Registration() = default;
    Registration(std::shared_ptr<detail::ContextNode> node, std::shared_ptr<Waker> waker);
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    void release();
    std::shared_ptr<detail::ContextNode> node_;
    std::shared_ptr<Waker> waker_;
};

// Cancels one context; calling it again does nothing further. An empty
// CancelFunc does nothing.
class CancelFunc {
public:
    CancelFunc() = default;
    void operator()() const;
    explicit operator bool() const noexcept { return static_cast<bool>(node_); }

private:
    friend std::pair<Context, CancelFunc> withCancel(const Context& parent);
    explicit CancelFunc(std::shared_ptr<detail::ContextNode> node) : node_(std::move(node)) {}
    std::shared_ptr<detail::ContextNode> node_;
};

[[nodiscard]] std::pair<Context, CancelFunc> withCancel(const Context& parent);

// A select case that completes once the context is done.
class DoneCase final : public SelectCase {
public:
    explicit DoneCase(Context context) : context_(std::move(context)) {}
    [[nodiscard]] bool tryComplete() override { return context_.isDone(); }
    void subscribe(const std::shared_ptr<Waker>& waker) override;
    void unsubscribe(const std::shared_ptr<Waker>& waker) override;

private:
    Context context_;
};

}  // namespace platform
