#include "tests/win/support/environment.h"

#include "platform/core/utf.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

std::optional<std::string> environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty value also reads as 0 and leaves the last error as it was.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        // Too small: the length asked for counts the terminating NUL.
        if (length >= value.size()) {
            value.resize(length);
            continue;
        }
        value.resize(length);
        return platform::utf16ToUtf8(value);
    }
}

}  // namespace qvl_test
