// Memory that the security functions return (security descriptors, SIDs),
// which LocalFree frees.
#pragma once

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace installer {

struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { ::LocalFree(h); }
};
using UniqueLocalMemory = platform::win::UniqueHandle<LocalMemoryTraits>;

}  // namespace installer
