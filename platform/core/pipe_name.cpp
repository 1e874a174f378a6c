#include "platform/core/pipe_name.h"

namespace platform {

namespace {

// The Win32 codes of a taken name (winerror.h), here without the header.
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kPipeBusy = 231;

}  // namespace

std::wstring outputPipeName(std::uint32_t processId, const PipeNameRandom& random) {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring name = L"\\\\.\\pipe\\quarvel-output-" + std::to_wstring(processId) + L"-";
    for (const std::uint8_t byte : random) {
        name += kHex[byte >> 4U];
        name += kHex[byte & 0x0FU];
    }
    return name;
}

bool retryWithNewPipeName(ErrorCode code, unsigned attempt) {
    const bool taken = code == ErrorCode::win32(kAccessDenied) || code == ErrorCode::win32(kPipeBusy);
    return taken && attempt < kPipeNameAttempts;
}

}  // namespace platform
