// The reading end of a pipe as a byte source for the line scanner, with a
// way for another thread to end a read that would otherwise wait for ever
// (a process that inherited the writing end keeps the pipe open).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/core/line_scanner.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

class PipeReader final : public ByteSource {
public:
    explicit PipeReader(UniqueKernelHandle pipe) : pipe_(std::move(pipe)) {}

    // 0 at the end of the stream, on a read error, and once abandoned.
    [[nodiscard]] std::size_t read(char* buffer, std::size_t capacity) override;

    // Makes the current read (if any) and every later one return 0. A read
    // that is just being entered may still block, so callers repeat this
    // until the reading thread has finished.
    void abandon();

private:
    UniqueKernelHandle pipe_;
    std::mutex mutex_;
    std::atomic<bool> abandoned_{false};
    UniqueKernelHandle readingThread_;  // guarded by mutex_
};

}  // namespace platform::win
