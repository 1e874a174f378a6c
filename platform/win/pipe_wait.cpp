#include "platform/win/pipe_wait.h"

#include <algorithm>
#include <array>

#include "platform/win/system_error.h"

namespace platform::win {

namespace {

using Clock = std::chrono::steady_clock;

// The relay waits on 2 readers and 1 event: far below the system's limit.
constexpr std::size_t kMaxHandles = MAXIMUM_WAIT_OBJECTS;

DWORD millisecondsUntil(std::optional<Clock::time_point> deadline) {
    if (!deadline) return INFINITE;
    const auto now = Clock::now();
    if (*deadline <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

bool pending(const WatchedRead& read) { return read.reader->state() == ReadState::Pending; }

// The first pending read whose deadline has passed.
std::optional<std::size_t> overdue(std::span<const WatchedRead> reads, Clock::time_point now) {
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (pending(reads[i]) && reads[i].deadline && *reads[i].deadline <= now) return i;
    }
    return std::nullopt;
}

}  // namespace

Result<PipeWaitEnd> waitForPipes(std::span<const WatchedRead> reads, std::span<const HANDLE> events,
                                 std::optional<Clock::time_point> until) {
    if (reads.size() + events.size() > kMaxHandles) return systemError(ERROR_INVALID_PARAMETER);
    std::array<HANDLE, kMaxHandles> handles{};
    DWORD count = 0;
    for (const HANDLE event : events) handles[count++] = event;
    std::optional<Clock::time_point> next = until;
    for (const WatchedRead& read : reads) {
        if (!pending(read)) continue;
        handles[count++] = read.reader->event();
        next = earliest(next, read.deadline);
    }
    // Nothing to wait for, and no end to the wait.
    if (count == 0 && !next) return systemError(ERROR_INVALID_PARAMETER);
    for (;;) {
        // A wait on no handle at all can only end by its timeout.
        const DWORD woken = count == 0 ? (::Sleep(millisecondsUntil(next)), WAIT_TIMEOUT)
                                       : ::WaitForMultipleObjects(count, handles.data(), FALSE, millisecondsUntil(next));
        if (woken == WAIT_FAILED) return lastError();
        if (woken >= WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count) {
            const std::size_t index = woken - WAIT_OBJECT_0;
            if (index < events.size()) return PipeWaitEnd{PipeWaitEnd::Cause::Event, index};
            for (const WatchedRead& read : reads) read.reader->collect();
            return PipeWaitEnd{PipeWaitEnd::Cause::Read, 0};
        }
        const auto now = Clock::now();
        if (const auto late = overdue(reads, now)) return PipeWaitEnd{PipeWaitEnd::Cause::Deadline, *late};
        if (until && *until <= now) return PipeWaitEnd{PipeWaitEnd::Cause::Now, 0};
        // The system's timer came a little before the clock's deadline.
    }
}

}  // namespace platform::win
