// The host's reading end of an output pipe as a byte source for the line
// scanner, read with overlapped reads: the reading thread never waits inside
// a read, so one thread can wait on several pipes at once, and a read is
// cancelled on the pipe itself (never on a thread, which might be inside a
// write of its own).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/core/error.h"
#include "platform/core/line_scanner.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

class PipeReader final : public ByteSource {
public:
    // `pipe` must be open for overlapped reads.
    [[nodiscard]] static Result<std::unique_ptr<PipeReader>> open(UniqueKernelHandle pipe);
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    // Abandons the stream.
    ~PipeReader() override;

    // The bytes of the last completed read; kNoDataYet once they are taken
    // while the stream goes on; 0 at the end of the stream, after a read
    // error, and once abandoned.
    [[nodiscard]] std::size_t read(char* buffer, std::size_t capacity) override;

    // Starts a read unless one is pending, bytes are waiting or the stream
    // has ended. A read may complete at once; collect() takes its bytes.
    void arm();
    // Takes the result of the pending read if it has completed; never waits.
    void collect();

    [[nodiscard]] bool pending() const noexcept { return pending_; }
    // Since when the pending read has waited.
    [[nodiscard]] std::chrono::steady_clock::time_point pendingSince() const noexcept { return pendingSince_; }
    // Set while a read has completed and not yet been collected.
    [[nodiscard]] HANDLE event() const noexcept { return event_.get(); }

    // Cancels the pending read, if any, and ends the stream.
    void abandon();

private:
    struct Transfer;
    PipeReader(UniqueKernelHandle pipe, UniqueKernelHandle event);
    void completed(bool ok, DWORD got);

    UniqueKernelHandle pipe_;
    UniqueKernelHandle event_;
    // The OVERLAPPED and the buffer a pending read writes to; kept apart so
    // that a read that cannot be cancelled keeps them for itself.
    std::unique_ptr<Transfer> transfer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool pending_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point pendingSince_;
};

}  // namespace platform::win
