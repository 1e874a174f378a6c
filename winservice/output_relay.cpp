#include "winservice/output_relay.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/core/line_scanner.h"
#include "platform/win/fault_point.h"
#include "platform/win/pipe_reader.h"
#include "platform/win/system_error.h"

namespace winservice {

namespace {

using Clock = std::chrono::steady_clock;
using platform::win::PipeReader;
using platform::win::ReadState;
using platform::win::UniqueKernelHandle;

// How long the relay hands lines on before it looks again for a stop and
// reads; the clock is read every few lines only, as it costs more than
// handing a line on to a fast sink.
constexpr std::chrono::milliseconds kTurn{20};
constexpr unsigned kLinesPerClockReading = 16;

constexpr std::size_t kStreams = 2;
// The stops, the daemon and a read of each stream: far below the system's
// limit of 64.
constexpr std::size_t kMaxHandles = kMaxRelayStops + 1 + kStreams;

// A pipe that cannot say what it holds has lost every writer: its last
// bytes are read to its end, which comes after them.
constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Where one pipe stands.
enum class PipeState {
    Reading,   // the daemon lives: read on
    Draining,  // the daemon has ended: read until `drainTo` bytes have come
    GivenUp,   // read no more; the bytes held are still scanned
};

struct OutputRelay::Pipe {
    explicit Pipe(std::unique_ptr<PipeReader> r) : reader(std::move(r)), scanner(*reader) {}
    std::unique_ptr<PipeReader> reader;
    platform::LineScanner scanner;
    PipeState state = PipeState::Reading;
    std::uint64_t drainTo = 0;

    [[nodiscard]] bool open() const { return !scanner.ended(); }
    void giveUp() {
        reader->abandon();
        state = PipeState::GivenUp;
    }
};

platform::Result<OutputRelay> OutputRelay::open(UniqueKernelHandle stdoutPipe, UniqueKernelHandle stderrPipe) {
    std::array<std::unique_ptr<Pipe>, kStreams> pipes;
    UniqueKernelHandle* handles[kStreams] = {&stdoutPipe, &stderrPipe};
    for (std::size_t i = 0; i < kStreams; ++i) {
        auto reader = PipeReader::open(std::move(*handles[i]));
        if (!reader.ok()) return reader.error();
        pipes[i] = std::make_unique<Pipe>(std::move(reader).value());
    }
    return OutputRelay(std::move(pipes));
}

OutputRelay::OutputRelay(std::array<std::unique_ptr<Pipe>, 2> pipes) : pipes_(std::move(pipes)) {}
OutputRelay::OutputRelay(OutputRelay&&) noexcept = default;
OutputRelay& OutputRelay::operator=(OutputRelay&&) noexcept = default;
OutputRelay::~OutputRelay() = default;

platform::Result<RelayEnd> OutputRelay::run(HANDLE daemon, std::span<const HANDLE> stops, LineHandler& handler) {
    if (stops.size() > kMaxRelayStops) {
        giveUpAll();
        return platform::Error::withMessage("the relay waits on " + std::to_string(kMaxRelayStops) +
                                            " stops at most, not " + std::to_string(stops.size()));
    }
    bool daemonEnded = false;
    for (std::size_t turn = 0;; ++turn) {
        const bool linesLeft = handLines(turn % kStreams, handler);
        for (auto& pipe : pipes_) pipe->reader->arm();
        if (daemonEnded && !anyOpen()) return RelayEnd::Drained;

        // One wait for everything, the stops first: a busy pipe never
        // starves them.
        std::array<HANDLE, kMaxHandles> handles{};
        DWORD count = 0;
        for (const HANDLE stop : stops) handles[count++] = stop;
        const DWORD daemonAt = count;
        if (!daemonEnded) handles[count++] = daemon;
        for (const auto& pipe : pipes_) {
            if (pipe->reader->state() == ReadState::Pending) handles[count++] = pipe->reader->event();
        }
        const DWORD timeout = linesLeft || readDone() ? 0 : INFINITE;
        // With nothing to wait on there is work at hand: lines or a read done.
        const DWORD woke = count == 0 ? WAIT_TIMEOUT
                                      : QVL_FAULT_POINT(platform::win::FaultSite::ProcessWait, WAIT_FAILED,
                                                        ::WaitForMultipleObjects(count, handles.data(), FALSE, timeout));
        if (woke == WAIT_FAILED) {
            const platform::Error failed = platform::win::lastError();
            giveUpAll();
            return failed;
        }
        if (woke < WAIT_OBJECT_0 + stops.size()) {
            // The rest is dropped, whatever the pipes still hold; whether a
            // daemon not yet seen to end has ended is its command's to tell.
            giveUpAll();
            return daemonEnded ? RelayEnd::Cut : RelayEnd::Stopped;
        }
        collectReads();
        if (!daemonEnded && woke == WAIT_OBJECT_0 + daemonAt) {
            daemonEnded = true;
            orderDrain();
        }
        if (daemonEnded) giveUpDrained();
    }
}

// Hands on the lines the scanners hold, for one turn at most, starting
// with stream `first`; true if lines are left when the turn is over.
bool OutputRelay::handLines(std::size_t first, LineHandler& handler) {
    const auto turnEnd = Clock::now() + kTurn;
    unsigned handed = 0;
    for (std::size_t n = 0; n < kStreams; ++n) {
        Pipe& pipe = *pipes_[(first + n) % kStreams];
        while (pipe.scanner.next()) {
            handler.onLine(pipe.scanner.line());
            if (++handed % kLinesPerClockReading == 0 && Clock::now() >= turnEnd) return true;
        }
    }
    return false;
}

bool OutputRelay::anyOpen() const {
    return std::any_of(pipes_.begin(), pipes_.end(), [](const auto& pipe) { return pipe->open(); });
}

// A read that completed at once has bytes to scan, was empty and is to be
// made again, or found the end: none is waited for.
bool OutputRelay::readDone() const {
    return std::any_of(pipes_.begin(), pipes_.end(), [](const auto& pipe) {
        return pipe->open() && pipe->reader->state() != ReadState::Pending;
    });
}

// The one place a read's result is taken.
void OutputRelay::collectReads() {
    for (auto& pipe : pipes_) pipe->reader->collect();
}

// The daemon has ended: what each pipe holds now (bytes of a read that
// completed included) is the rest of its output; what comes later is a
// grandchild's.
void OutputRelay::orderDrain() {
    for (auto& pipe : pipes_) {
        if (pipe->state != PipeState::Reading) continue;
        const auto waiting = pipe->reader->bytesWaiting();
        pipe->drainTo = waiting.ok() ? pipe->reader->bytesReceived() + waiting.value() : kToTheEnd;
        pipe->state = PipeState::Draining;
    }
}

// A pipe whose reads have brought all the daemon left in it is given up: a
// read in flight then is cancelled, and bytes it got first are still passed
// on. One that held nothing is given up at once.
void OutputRelay::giveUpDrained() {
    for (auto& pipe : pipes_) {
        if (pipe->state == PipeState::Draining && pipe->reader->bytesReceived() >= pipe->drainTo) pipe->giveUp();
    }
}

void OutputRelay::giveUpAll() {
    for (auto& pipe : pipes_) pipe->giveUp();
}

}  // namespace winservice
