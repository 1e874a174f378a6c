// Sets (or removes) one variable of the test process's environment for a
// scope, restoring the old state at its end.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/win/windows_support.h"

namespace qvl_test {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::wstring name, const std::optional<std::wstring>& value) : name_(std::move(name)) {
        std::wstring old(32768, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), old.data(), static_cast<DWORD>(old.size()));
        if (length > 0) old_ = old.substr(0, length);
        set(value);
    }
    ~ScopedEnvironment() { set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::optional<std::wstring>& value) const {
        ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
    }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

}  // namespace qvl_test
