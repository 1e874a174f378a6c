#include "winservice/output_relay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/core/line_scanner.h"
#include "platform/win/context_event.h"
#include "platform/win/fault_point.h"
#include "platform/win/pipe_reader.h"
#include "platform/win/pipe_wait.h"
#include "platform/win/system_error.h"
#include "platform/win/thread.h"

namespace winservice {

namespace {

using Clock = std::chrono::steady_clock;
using platform::win::PipeReader;
using platform::win::PipeWaitEnd;
using platform::win::ReadState;
using platform::win::UniqueKernelHandle;
using platform::win::WatchedRead;

// After a stop, how long the relay thread may take to come out of the
// handler call it is in before it is left to itself.
constexpr std::chrono::seconds kCutOffGrace{1};

// How long the relay hands lines on before it looks again for orders (a
// stop) and reads; the clock is read every few lines only, as it costs
// more than handing a line on to a fast sink.
constexpr std::chrono::milliseconds kTurn{20};
constexpr unsigned kLinesPerClockReading = 16;

// Standard output and standard error.
constexpr std::size_t kStreams = 2;

// Which bytes of a stream belong to the daemon once it has ended: those
// the pipe held then, and those of the read that was in flight.
struct DaemonBytes {
    std::uint64_t lastByte = 0;
    std::uint64_t lastRead = 0;

    [[nodiscard]] bool received(const PipeReader& reader) const {
        return reader.bytesReceived() >= lastByte && reader.readsCompleted() >= lastRead;
    }
};

struct Stream {
    explicit Stream(std::unique_ptr<PipeReader> r) : reader(std::move(r)), scanner(*reader) {}
    std::unique_ptr<PipeReader> reader;
    platform::LineScanner scanner;
    // Known once the daemon has ended; nothing if the pipe could not say
    // what it held (once every writer is gone it says nothing, and ends by
    // itself; else its silence ends it).
    std::optional<DaemonBytes> daemonBytes;

    [[nodiscard]] bool open() const { return !scanner.ended(); }
};

DWORD milliseconds(std::chrono::milliseconds duration) { return static_cast<DWORD>(duration.count()); }

}  // namespace

// Shared with the thread, so the pipes and the buffers of their reads stay
// for as long as the thread might still use them, even if it outlives the
// relay.
struct OutputRelay::State {
    std::array<std::unique_ptr<Stream>, kStreams> streams;
    std::shared_ptr<LineHandler> handler;
    UniqueKernelHandle drainOrder;  // manual reset: the daemon has ended
    UniqueKernelHandle ended;       // manual reset: the thread is done
    // Set by finish() before it sets drainOrder; read by the thread only
    // once it has seen that.
    std::chrono::milliseconds silenceBound{0};
    std::optional<platform::win::ContextEvent> stop;

    void relay();
    [[nodiscard]] bool relayLines(std::size_t first);
    void armIdle();
    void orderDrain();
    [[nodiscard]] std::optional<Clock::time_point> silenceDeadline(const Stream& stream,
                                                                   std::optional<Clock::time_point> drainStart) const;
    [[nodiscard]] bool readDone() const;
    [[nodiscard]] HANDLE stopEvent() const;
    void giveUpDrained();
    void giveUpAll();
};

// Hands on the lines the scanners hold, for one turn at most, starting
// with stream `first`; true if lines are left when the turn is over.
bool OutputRelay::State::relayLines(std::size_t first) {
    const auto turnEnd = Clock::now() + kTurn;
    unsigned handed = 0;
    for (std::size_t n = 0; n < kStreams; ++n) {
        Stream& stream = *streams[(first + n) % kStreams];
        while (stream.scanner.next()) {
            handler->onLine(stream.scanner.line());
            if (++handed % kLinesPerClockReading == 0 && Clock::now() >= turnEnd) return true;
        }
    }
    return false;
}

void OutputRelay::State::armIdle() {
    for (auto& stream : streams) stream->reader->arm();
}

// The daemon has ended: notes what each pipe holds of its output.
void OutputRelay::State::orderDrain() {
    for (auto& stream : streams) {
        PipeReader& reader = *stream->reader;
        reader.collect();
        const auto waiting = reader.bytesWaiting();
        if (!waiting.ok()) continue;
        const bool inFlight = reader.state() == ReadState::Pending;
        stream->daemonBytes =
            DaemonBytes{reader.bytesReceived() + waiting.value(), reader.readsCompleted() + (inFlight ? 1 : 0)};
    }
}

// Until when a stream's pending read may stay silent; no bound while the
// daemon lives.
std::optional<Clock::time_point> OutputRelay::State::silenceDeadline(
    const Stream& stream, std::optional<Clock::time_point> drainStart) const {
    if (!drainStart) return std::nullopt;
    return std::max(stream.reader->pendingSince(), *drainStart) + silenceBound;
}

// A stream whose reads have brought all the daemon wrote is given up: the
// bytes it holds are still scanned, later ones are not read.
void OutputRelay::State::giveUpDrained() {
    for (auto& stream : streams) {
        if (stream->daemonBytes && stream->daemonBytes->received(*stream->reader)) stream->reader->abandon();
    }
}

// A read that completed at once has bytes to scan, was empty and is to be
// made again, or found the end.
bool OutputRelay::State::readDone() const {
    return std::any_of(streams.begin(), streams.end(),
                       [](const auto& s) { return s->open() && s->reader->state() != ReadState::Pending; });
}

// Null if the stop could not be given an event: the drain's own bounds
// then end the relay.
HANDLE OutputRelay::State::stopEvent() const { return stop ? stop->event() : nullptr; }

void OutputRelay::State::giveUpAll() {
    for (auto& stream : streams) stream->reader->abandon();
}

void OutputRelay::State::relay() {
    std::optional<Clock::time_point> drainStart;
    for (std::size_t turn = 0;; ++turn) {
        const bool linesLeft = relayLines(turn % kStreams);
        armIdle();
        if (std::none_of(streams.begin(), streams.end(), [](const auto& s) { return s->open(); })) return;
        // One wait for everything: the reads with their silence deadlines,
        // and the order to drain until it came, then the stop.
        std::array<WatchedRead, kStreams> reads;
        for (std::size_t i = 0; i < kStreams; ++i) {
            reads[i] = {streams[i]->reader.get(), silenceDeadline(*streams[i], drainStart)};
        }
        const HANDLE order = drainStart ? stopEvent() : drainOrder.get();
        const std::span<const HANDLE> orders(&order, order != nullptr ? 1 : 0);
        const bool onlyLook = linesLeft || readDone();
        const auto end = platform::win::waitForPipes(reads, orders, onlyLook ? std::optional(Clock::now()) : std::nullopt);
        if (!end.ok()) {
            giveUpAll();
            continue;
        }
        switch (end.value().cause) {
            case PipeWaitEnd::Cause::Event:
                if (drainStart) return;  // a stop: the rest is dropped
                drainStart = Clock::now();
                orderDrain();
                break;
            case PipeWaitEnd::Cause::Deadline:
                streams[end.value().index]->reader->abandon();
                break;
            case PipeWaitEnd::Cause::Read:
            case PipeWaitEnd::Cause::Now:
                break;
        }
        if (drainStart) giveUpDrained();
    }
}

platform::Result<std::unique_ptr<OutputRelay>> OutputRelay::start(UniqueKernelHandle stdoutPipe,
                                                                  UniqueKernelHandle stderrPipe,
                                                                  std::shared_ptr<LineHandler> handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    UniqueKernelHandle* pipes[kStreams] = {&stdoutPipe, &stderrPipe};
    for (std::size_t i = 0; i < kStreams; ++i) {
        auto reader = PipeReader::open(std::move(*pipes[i]));
        if (!reader.ok()) return reader.error();
        state->streams[i] = std::make_unique<Stream>(std::move(reader).value());
    }
    using platform::win::FaultSite;
    state->drainOrder.reset(
        QVL_FAULT_POINT(FaultSite::RelayDrainOrderEvent, nullptr, ::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!state->drainOrder) return platform::win::lastError();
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
    auto [stopped, stop] = platform::withCancel(platform::Context::background());
    stop();
    finish(stopped, std::chrono::milliseconds(0));
}

void OutputRelay::endThread(std::chrono::milliseconds patience) {
    if (::WaitForSingleObject(state_->ended.get(), milliseconds(patience)) == WAIT_OBJECT_0) {
        thread_.join();
    } else {
        // Inside a handler call that does not return: the thread ends once
        // it does.
        thread_.detach();
    }
}

void OutputRelay::finish(const platform::Context& runContext, std::chrono::milliseconds silenceBound) {
    if (!thread_.joinable()) return;
    state_->silenceBound = silenceBound;
    // Without an event for the stop the drain's own bounds end the relay.
    auto stop = platform::win::ContextEvent::create(runContext);
    if (stop.ok()) state_->stop = std::move(stop).value();
    ::SetEvent(state_->drainOrder.get());
    // The thread ends by itself, drained or stopped; after a stop it may
    // stay a little in a handler call, not for ever.
    const HANDLE handles[] = {state_->ended.get(), state_->stopEvent()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    if (::WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
        thread_.join();
        return;
    }
    endThread(kCutOffGrace);
}

}  // namespace winservice
