#include "platform/win/system_error.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/core/utf.h"

namespace platform::win {

namespace {

// FormatMessageW from the system table (or a module's, for NTSTATUS texts).
std::string formatMessage(DWORD flags, HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                         reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.remove_suffix(1);
    }
    std::string message = utf16ToUtf8(text);
    ::LocalFree(buffer);
    return message;
}

}  // namespace

std::string systemMessage(DWORD code) {
    std::string message = formatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    if (message.empty()) message = "winapi error #" + std::to_string(code);
    return message;
}

Error systemError(DWORD code) { return Error::withMessage(systemMessage(code), ErrorCode::win32(code)); }

Error ntStatusError(std::int32_t status) {
    const auto code = static_cast<DWORD>(status);
    std::string message = formatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM,
                                        ::GetModuleHandleW(L"ntdll.dll"), code);
    if (message.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "NTSTATUS 0x%08lx", static_cast<unsigned long>(code));
        message = text;
    }
    return Error::withMessage(std::move(message), ErrorCode::ntStatus(code));
}

}  // namespace platform::win
