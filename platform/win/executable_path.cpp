#include "platform/win/executable_path.h"

#include "platform/win/system_error.h"
#include "platform/win/windows_support.h"
#include "platform/win/fault_point.h"

namespace platform::win {

namespace {
// Beyond the longest path the system handles, so a buffer this size that is
// still filled up means something other than length is wrong.
constexpr DWORD kLongestPath = 32768;
}  // namespace

Result<std::wstring> currentExecutablePath(std::size_t initialCapacity) {
    std::wstring buffer(initialCapacity < 1 ? 1 : initialCapacity, L'\0');
    for (;;) {
        const auto capacity = static_cast<DWORD>(buffer.size());
        const DWORD length =
            QVL_FAULT_POINT(FaultSite::ExecutablePath, 0u, ::GetModuleFileNameW(nullptr, buffer.data(), capacity));
        if (length == 0) return lastError();
        // A path that filled the buffer may have been cut short.
        if (length < capacity) {
            buffer.resize(length);
            return buffer;
        }
        if (capacity > kLongestPath) return systemError(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(static_cast<std::size_t>(capacity) * 2);
    }
}

}  // namespace platform::win
