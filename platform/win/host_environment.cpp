#include "platform/win/host_environment.h"

#include <climits>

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

// Windows finds a variable by comparing names ordinally without regard to
// case, through its own upper-case table; CompareStringOrdinal with
// bIgnoreCase TRUE compares "using the operating system uppercase table
// information", so it names one variable exactly where a lookup would.
int compareNamesAsSystem(std::wstring_view a, std::wstring_view b) {
    if (a.size() <= INT_MAX && b.size() <= INT_MAX) {
        const int result = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                  static_cast<int>(b.size()), TRUE);
        if (result != 0) return result - CSTR_EQUAL;
    }
    // It fails only on arguments it cannot take; such names stay apart.
    return a.compare(b);
}

EnvironmentEntries mergeAsSystem(const EnvironmentEntries& host, const EnvironmentEntries& extra,
                                 std::wstring_view systemRoot) {
    return mergeEnvironment(host, extra, systemRoot, compareNamesAsSystem);
}

std::wstring childEnvironmentBlock(const EnvironmentEntries& extra) {
    return buildEnvironmentBlock(mergeAsSystem(hostEnvironment(), extra, hostSystemRoot()));
}

}  // namespace platform::win
