#include "winservice/output_relay.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/win/context_event.h"
#include "platform/win/fault_point.h"
#include "platform/win/pipe_reader.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"

namespace winservice {

namespace {

using Clock = std::chrono::steady_clock;
using platform::win::PipeReader;
using platform::win::UniqueKernelHandle;

// After a stop's bound, how long the relay thread may take to come out of
// the sink call it is in before it is left to itself.
constexpr std::chrono::seconds kCutOffGrace{1};

// Standard output and standard error.
constexpr std::size_t kStreams = 2;

struct Stream {
    explicit Stream(std::unique_ptr<PipeReader> r) : reader(std::move(r)), scanner(*reader) {}
    std::unique_ptr<PipeReader> reader;
    platform::LineScanner scanner;
    bool ended = false;
};

// Set once the daemon is gone: from then on a pipe silent for `bound` is
// given up.
struct DrainOrder {
    std::optional<Clock::time_point> daemonGone;
    std::chrono::milliseconds bound{0};
};

DWORD millisecondsUntil(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (deadline <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

DWORD milliseconds(std::chrono::milliseconds duration) { return static_cast<DWORD>(duration.count()); }

}  // namespace

// Shared with the thread, so the pipes and the buffers of their reads stay
// for as long as the thread might still use them, even if it outlives the
// relay.
struct OutputRelay::State {
    std::array<std::unique_ptr<Stream>, kStreams> streams;
    LineHandler onLine;
    UniqueKernelHandle wake;   // auto reset: an order came
    UniqueKernelHandle ended;  // manual reset: the thread is done
    std::mutex mutex;
    DrainOrder drain;  // guarded by mutex
    // Relay no further line; give every pipe up.
    std::atomic<bool> cutOff{false};

    void order(const DrainOrder& order) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            drain = order;
        }
        ::SetEvent(wake.get());
    }
    void cut() {
        cutOff = true;
        ::SetEvent(wake.get());
    }
    [[nodiscard]] DrainOrder currentDrain() {
        const std::lock_guard<std::mutex> lock(mutex);
        return drain;
    }

    void relay();
    [[nodiscard]] bool relayReady();
    [[nodiscard]] bool awaitData(const DrainOrder& order);
    void abandonSilent(const DrainOrder& order);
    void abandonAll();
};

namespace {

// Until when a pipe whose read waits since `since` may stay silent; no
// bound while the daemon lives.
std::optional<Clock::time_point> silenceDeadline(const DrainOrder& order, Clock::time_point since) {
    if (!order.daemonGone) return std::nullopt;
    return std::max(since, *order.daemonGone) + order.bound;
}

}  // namespace

// Relays the lines each stream has ready and starts its next read; true
// when every open stream waits for its read.
bool OutputRelay::State::relayReady() {
    bool allWaiting = true;
    for (auto& stream : streams) {
        if (stream->ended) continue;
        while (!cutOff.load(std::memory_order_relaxed) && stream->scanner.next()) onLine(stream->scanner.line());
        if (stream->scanner.ended()) {
            stream->ended = true;
            continue;
        }
        stream->reader->arm();
        if (!stream->reader->pending()) allWaiting = false;
    }
    return allWaiting;
}

// Waits for a read to complete, an order or the next silence deadline.
// False if the wait itself failed.
bool OutputRelay::State::awaitData(const DrainOrder& order) {
    HANDLE handles[kStreams + 1] = {wake.get()};
    DWORD count = 1;
    std::optional<Clock::time_point> next;
    for (auto& stream : streams) {
        if (stream->ended || !stream->reader->pending()) continue;
        handles[count++] = stream->reader->event();
        const auto deadline = silenceDeadline(order, stream->reader->pendingSince());
        if (deadline) next = std::min(next.value_or(*deadline), *deadline);
    }
    const DWORD timeout = next ? millisecondsUntil(*next) : INFINITE;
    return ::WaitForMultipleObjects(count, handles, FALSE, timeout) != WAIT_FAILED;
}

// Gives up each pipe whose read has waited past its deadline; its scanner
// then passes on the text it holds and ends.
void OutputRelay::State::abandonSilent(const DrainOrder& order) {
    const auto now = Clock::now();
    for (auto& stream : streams) {
        if (stream->ended || !stream->reader->pending()) continue;
        const auto deadline = silenceDeadline(order, stream->reader->pendingSince());
        if (deadline && now >= *deadline) stream->reader->abandon();
    }
}

void OutputRelay::State::abandonAll() {
    for (auto& stream : streams) {
        stream->reader->abandon();
        stream->ended = true;
    }
}

void OutputRelay::State::relay() {
    for (;;) {
        const bool waiting = relayReady();
        if (std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->ended; })) return;
        const DrainOrder order = currentDrain();
        if (cutOff || (waiting && !awaitData(order))) {
            abandonAll();
            return;
        }
        for (auto& stream : streams) {
            if (!stream->ended) stream->reader->collect();
        }
        abandonSilent(currentDrain());
    }
}

platform::Result<std::unique_ptr<OutputRelay>> OutputRelay::start(UniqueKernelHandle stdoutPipe,
                                                                  UniqueKernelHandle stderrPipe, LineHandler onLine) {
    auto state = std::make_shared<State>();
    state->onLine = std::move(onLine);
    UniqueKernelHandle* pipes[kStreams] = {&stdoutPipe, &stderrPipe};
    for (std::size_t i = 0; i < kStreams; ++i) {
        auto reader = PipeReader::open(std::move(*pipes[i]));
        if (!reader.ok()) return reader.error();
        state->streams[i] = std::make_unique<Stream>(std::move(reader).value());
    }
    using platform::win::FaultSite;
    state->wake.reset(
        QVL_FAULT_POINT(FaultSite::RelayWakeEvent, nullptr, ::CreateEventW(nullptr, FALSE, FALSE, nullptr)));
    if (!state->wake) return platform::win::lastError();
    state->ended.reset(
        QVL_FAULT_POINT(FaultSite::RelayEndedEvent, nullptr, ::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!state->ended) return platform::win::lastError();
    auto thread = platform::win::startThread([state] {
        state->relay();
        // Lets go of the pipes at once: a process that still holds a
        // writing end then sees it closed.
        state->streams = {};
        ::SetEvent(state->ended.get());
    });
    if (!thread.ok()) return thread.error();
    return std::unique_ptr<OutputRelay>(new OutputRelay(std::move(state), std::move(thread).value()));
}

OutputRelay::OutputRelay(std::shared_ptr<State> state, std::thread thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

OutputRelay::~OutputRelay() {
    if (!thread_.joinable()) return;
    state_->cut();
    endThread(kCutOffGrace);
}

void OutputRelay::endThread(std::chrono::milliseconds patience) {
    if (::WaitForSingleObject(state_->ended.get(), milliseconds(patience)) == WAIT_OBJECT_0) {
        thread_.join();
    } else {
        // Inside a sink call that does not return: the thread ends once it
        // does.
        thread_.detach();
    }
}

void OutputRelay::finish(const platform::Context& runContext, std::chrono::milliseconds silenceBound) {
    if (!thread_.joinable()) return;
    state_->order(DrainOrder{Clock::now(), silenceBound});
    const auto stopped = platform::win::ContextEvent::create(runContext);
    const HANDLE handles[] = {state_->ended.get(), stopped.ok() ? stopped.value().event() : nullptr};
    const DWORD count = stopped.ok() ? 2 : 1;
    if (::WaitForMultipleObjects(count, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // A stop: what the pipes hold gets the bound, the rest is dropped.
        if (::WaitForSingleObject(state_->ended.get(), milliseconds(silenceBound)) != WAIT_OBJECT_0) state_->cut();
    }
    endThread(kCutOffGrace);
}

}  // namespace winservice
