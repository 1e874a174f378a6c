#include "platform/win/host_environment.h"

#include "platform/win/windows_support.h"

namespace platform::win {

EnvironmentEntries hostEnvironment() {
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return {};
    EnvironmentEntries entries = splitEnvironmentBlock(block);
    ::FreeEnvironmentStringsW(block);
    return entries;
}

std::wstring hostSystemRoot() {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(L"SystemRoot", value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) break;
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
    const UINT length = ::GetSystemWindowsDirectoryW(value.data(), static_cast<UINT>(value.size()));
    if (length == 0 || length >= value.size()) return L"C:\\Windows";
    value.resize(length);
    return value;
}

std::wstring childEnvironmentBlock(const EnvironmentEntries& extra) {
    return buildEnvironmentBlock(mergeEnvironment(hostEnvironment(), extra, hostSystemRoot()));
}

}  // namespace platform::win
