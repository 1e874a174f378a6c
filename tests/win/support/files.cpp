#include "tests/win/support/files.h"

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

bool writeFile(const std::wstring& path, std::string_view content) {
    const platform::win::UniqueKernelHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

bool fileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool copyFile(const std::wstring& from, const std::wstring& to) {
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

std::string readToEnd(HANDLE source) {
    std::string content;
    char buffer[1 << 16];
    DWORD n = 0;
    while (::ReadFile(source, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    return content;
}

std::string readWholeFile(const std::wstring& path) {
    const platform::win::UniqueKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? readToEnd(file.get()) : std::string();
}

}  // namespace qvl_test
