// One wait on several pipe readers, a few events and a deadline for each
// reader, so that one thread can serve several pipes and still hear orders.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "platform/core/error.h"
#include "platform/win/pipe_reader.h"

namespace platform::win {

// A reader to wait on, and until when its pending read may wait.
struct WatchedRead {
    PipeReader* reader = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct PipeWaitEnd {
    enum class Cause {
        Read,      // a pending read has completed (it is collected)
        Event,     // events[index] is set
        Deadline,  // the deadline of reads[index] has passed
        Now,       // nothing is ready yet and the wait was asked not to wait
    };
    Cause cause = Cause::Read;
    std::size_t index = 0;
};

// Waits until a pending read among `reads` completes, an event is set, a
// read's deadline or `until` passes. Readers that are not Pending are not
// waited on. An event comes before a read when both are ready, so orders
// are never starved by a busy pipe; a completed read is collected, every
// other pending one too. `until` of now asks what is ready without
// waiting. Only a wait that failed is an error.
[[nodiscard]] Result<PipeWaitEnd> waitForPipes(std::span<const WatchedRead> reads, std::span<const HANDLE> events,
                                               std::optional<std::chrono::steady_clock::time_point> until = {});

}  // namespace platform::win
