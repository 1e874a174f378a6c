#include "platform/win/pipe_reader.h"

#include <algorithm>

namespace platform::win {

std::size_t PipeReader::read(char* buffer, std::size_t capacity) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (abandoned_) return 0;
        if (!readingThread_) {
            readingThread_.reset(::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId()));
        }
    }
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 20));
    DWORD got = 0;
    // A writer may write zero bytes; that is no end of the stream.
    while (got == 0) {
        if (!::ReadFile(pipe_.get(), buffer, wanted, &got, nullptr)) return 0;
        if (got == 0 && abandoned_) return 0;
    }
    return got;
}

void PipeReader::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    if (readingThread_) ::CancelSynchronousIo(readingThread_.get());
}

}  // namespace platform::win
