#include "winservice/output_relay.h"

#include <future>
#include <utility>

#include "platform/win/pipe_reader.h"

namespace winservice {

namespace {
// How long an abandoned read may take to return before the relay thread is
// left to itself.
constexpr std::chrono::seconds kAbandonBound{2};
constexpr std::chrono::milliseconds kAbandonRetry{10};
}  // namespace

// Shared with the thread, so the pipe stays open for as long as the thread
// might still read it, even if it outlives this relay.
struct OutputRelay::State {
    explicit State(platform::win::UniqueKernelHandle pipe) : reader(std::move(pipe)) {}
    platform::win::PipeReader reader;
    std::promise<void> ended;
};

OutputRelay::OutputRelay(platform::win::UniqueKernelHandle pipe, Body body)
    : state_(std::make_shared<State>(std::move(pipe))) {
    thread_ = std::thread([state = state_, body = std::move(body)] {
        platform::LineScanner scanner(state->reader);
        body(scanner);
        state->ended.set_value();
    });
}

OutputRelay::~OutputRelay() { finish(std::chrono::steady_clock::now()); }

void OutputRelay::finish(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable()) return;
    auto ended = state_->ended.get_future();
    if (ended.wait_until(deadline) != std::future_status::ready) {
        // A read that is just being entered misses one cancellation, so
        // cancel until the thread is out.
        const auto giveUp = std::chrono::steady_clock::now() + kAbandonBound;
        do {
            state_->reader.abandon();
        } while (ended.wait_for(kAbandonRetry) != std::future_status::ready &&
                 std::chrono::steady_clock::now() < giveUp);
    }
    if (ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        thread_.join();
    } else {
        thread_.detach();
    }
    state_.reset();
}

}  // namespace winservice
