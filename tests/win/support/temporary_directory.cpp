#include "tests/win/support/temporary_directory.h"

#include <atomic>

#include "platform/win/windows_support.h"

namespace qvl_test {

TemporaryDirectory::TemporaryDirectory(std::wstring_view prefix) {
    static std::atomic<unsigned> serial{0};
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    name_ = std::wstring(prefix) + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    path_ = std::wstring(base, n) + name_;
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

TemporaryDirectory::~TemporaryDirectory() {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(file(L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") ::DeleteFileW(file(name).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path_.c_str());
}

}  // namespace qvl_test
