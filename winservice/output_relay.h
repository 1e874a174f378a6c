// Both output streams of one daemon run, relayed line by line on the
// thread that supervises the run, in one wait with the daemon's end and the
// stop: a small state per pipe, one place that collects a read, and the
// drain's policy once the daemon has ended.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/core/error.h"
#include "platform/win/unique_handle.h"

namespace winservice {

// What becomes of each line; called on the relaying thread.
class LineHandler {
public:
    virtual ~LineHandler() = default;
    virtual void onLine(std::string_view line) = 0;
};

// How a relay ended.
enum class RelayEnd {
    Drained,  // the daemon has ended and what its pipes held then is relayed
    Cut,      // the daemon has ended, and a stop cut the relay of what its pipes held short
    Stopped,  // a stop came before the daemon was seen to end
};

// The stops one relay can wait on beside its own handles.
inline constexpr std::size_t kMaxRelayStops = 2;

class OutputRelay {
public:
    // The relay of the host's reading ends of the two pipes (open for
    // overlapped reads), or why it cannot be: nothing is left open then.
    [[nodiscard]] static platform::Result<OutputRelay> open(platform::win::UniqueKernelHandle stdoutPipe,
                                                            platform::win::UniqueKernelHandle stderrPipe);

    // Hands each line to `handler` until the daemon has ended and its
    // output is relayed, or a stop comes. `daemon` is set once the daemon
    // has ended, each of `stops` once a stop comes; a stop is heard ahead of
    // a read that completed beside it, and ends the relay at once. The lines
    // of one stream keep their order; the two streams interleave. Once the
    // daemon has ended, a pipe is read only for the bytes it held then: one
    // that held none is given up at once (a read that completed just before
    // still hands its bytes on), so a process that inherited it (a
    // grandchild) cannot hold the end up; a slow handler is never cut off.
    // Only a wait that failed, or more than kMaxRelayStops stops, is an
    // error; the pipes are given up then.
    [[nodiscard]] platform::Result<RelayEnd> run(HANDLE daemon, std::span<const HANDLE> stops, LineHandler& handler);

    OutputRelay(OutputRelay&&) noexcept;
    OutputRelay& operator=(OutputRelay&&) noexcept;
    // Closes the pipes (standard error first).
    ~OutputRelay();

private:
    struct Pipe;
    explicit OutputRelay(std::array<std::unique_ptr<Pipe>, 2> pipes);

    [[nodiscard]] bool handLines(std::size_t first, LineHandler& handler);
    [[nodiscard]] bool anyOpen() const;
    [[nodiscard]] bool readDone() const;
    void collectReads();
    void orderDrain();
    void giveUpDrained();
    void giveUpAll();

    std::array<std::unique_ptr<Pipe>, 2> pipes_;  // standard output, standard error
};

}  // namespace winservice
