#include "platform/win/pipe_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win/fault_point.h"
#include "platform/win/system_error.h"

namespace platform::win {

namespace {
constexpr DWORD kReadSize = 64 * 1024;
}  // namespace

struct PipeReader::Transfer {
    OVERLAPPED overlapped{};
    char buffer[kReadSize];
};

Result<std::unique_ptr<PipeReader>> PipeReader::open(UniqueKernelHandle pipe) {
    // Manual reset: a read started with the event resets it, its completion
    // sets it.
    UniqueKernelHandle event(
        QVL_FAULT_POINT(FaultSite::PipeReadEvent, nullptr, ::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!event) return lastError();
    return std::unique_ptr<PipeReader>(new PipeReader(std::move(pipe), std::move(event)));
}

PipeReader::PipeReader(UniqueKernelHandle pipe, UniqueKernelHandle event)
    : pipe_(std::move(pipe)), event_(std::move(event)), transfer_(std::make_unique<Transfer>()) {}

PipeReader::~PipeReader() { abandon(); }

std::size_t PipeReader::read(char* buffer, std::size_t capacity) {
    if (begin_ < end_) {
        const std::size_t n = std::min(capacity, end_ - begin_);
        std::memcpy(buffer, transfer_->buffer + begin_, n);
        begin_ += n;
        return n;
    }
    return state_ == ReadState::Ended ? 0 : kNoDataYet;
}

void PipeReader::arm() {
    if (state_ != ReadState::Idle || holding()) return;
    transfer_->overlapped = OVERLAPPED{};
    transfer_->overlapped.hEvent = event_.get();
    // Even a read that completes at once is taken through
    // GetOverlappedResult, as the documentation advises for overlapped
    // handles.
    if (!::ReadFile(pipe_.get(), transfer_->buffer, kReadSize, nullptr, &transfer_->overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        completed(false, 0);
        return;
    }
    state_ = ReadState::Pending;
    collect();
}

void PipeReader::collect() {
    if (state_ != ReadState::Pending) return;
    DWORD got = 0;
    if (::GetOverlappedResult(pipe_.get(), &transfer_->overlapped, &got, FALSE)) {
        completed(true, got);
        return;
    }
    if (::GetLastError() != ERROR_IO_INCOMPLETE) completed(false, 0);
}

// A read of 0 bytes is a writer's empty write, not the end: the end (every
// writing end closed) and a cancelled read come as errors.
void PipeReader::completed(bool ok, DWORD got) {
    if (!ok) {
        state_ = ReadState::Ended;
        return;
    }
    begin_ = 0;
    end_ = got;
    received_ += got;
    state_ = ReadState::Idle;
}

void PipeReader::abandon() {
    if (state_ == ReadState::Pending) {
        if (!QVL_FAULT_POINT(FaultSite::PipeReadCancel, FALSE, ::CancelIoEx(pipe_.get(), &transfer_->overlapped)) &&
            ::GetLastError() != ERROR_NOT_FOUND) {
            // The read cannot be cancelled: it keeps its buffer for as long
            // as it may write to it, and closing the pipe ends it.
            static_cast<void>(transfer_.release());
            pipe_.reset();
            begin_ = end_ = 0;
            state_ = ReadState::Ended;
            return;
        }
        // Bytes that came just before the cancellation are still passed on.
        DWORD got = 0;
        const bool ok = ::GetOverlappedResult(pipe_.get(), &transfer_->overlapped, &got, TRUE);
        completed(ok, got);
    }
    state_ = ReadState::Ended;
    // A process that still holds a writing end (a grandchild) sees it closed.
    pipe_.reset();
}

Result<std::uint64_t> PipeReader::bytesWaiting() const {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) return lastError();
    return std::uint64_t{available};
}

}  // namespace platform::win
