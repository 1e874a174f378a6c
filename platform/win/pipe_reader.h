// The host's reading end of an output pipe as a byte source for the line
// scanner, read with overlapped reads: the reading thread never waits inside
// a read, so one thread can wait on both pipes and the daemon at once, and a
// read is cancelled on the pipe itself (never on a thread, which might be
// inside a write of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/error.h"
#include "platform/core/line_scanner.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

// Where a reader stands.
enum class ReadState {
    Idle,     // no read in flight: arm() starts one once the held bytes are taken
    Pending,  // a read is in flight
    Ended,    // the stream has ended, failed or been abandoned
};

class PipeReader final : public ByteSource {
public:
    // `pipe` must be open for overlapped reads.
    [[nodiscard]] static Result<std::unique_ptr<PipeReader>> open(UniqueKernelHandle pipe);
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    // Abandons the stream.
    ~PipeReader() override;

    // The bytes of the last completed read; kNoDataYet once they are taken
    // while the stream goes on; 0 once it has ended and its bytes are taken.
    [[nodiscard]] std::size_t read(char* buffer, std::size_t capacity) override;

    // Starts a read when Idle and no bytes are held. A read may complete at
    // once, so the state after it may be any.
    void arm();
    // Takes the result of the pending read if it has completed; never waits.
    void collect();
    // Cancels the pending read, if any, closes the pipe and ends the stream
    // once the bytes it holds (those of a read that completed first
    // included) are taken.
    void abandon();

    [[nodiscard]] ReadState state() const noexcept { return state_; }
    // Bytes of a completed read wait to be taken by read().
    [[nodiscard]] bool holding() const noexcept { return begin_ < end_; }
    // Set while a pending read has completed and is not yet collected.
    [[nodiscard]] HANDLE event() const noexcept { return event_.get(); }
    // All bytes that reads have brought so far.
    [[nodiscard]] std::uint64_t bytesReceived() const noexcept { return received_; }
    // Bytes in the pipe that no read has taken yet. Fails once every
    // writing end is closed, even while bytes remain (under Wine at least).
    [[nodiscard]] Result<std::uint64_t> bytesWaiting() const;

private:
    struct Transfer;
    PipeReader(UniqueKernelHandle pipe, UniqueKernelHandle event);
    void completed(bool ok, DWORD got);

    UniqueKernelHandle pipe_;
    UniqueKernelHandle event_;
    // The OVERLAPPED and the buffer a pending read writes to; kept apart so
    // that a read that cannot be cancelled keeps them for itself.
    std::unique_ptr<Transfer> transfer_;
    // The held bytes are [begin_, end_); an Ended reader may still hold
    // its last ones.
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    ReadState state_ = ReadState::Idle;
    std::uint64_t received_ = 0;
};

}  // namespace platform::win
