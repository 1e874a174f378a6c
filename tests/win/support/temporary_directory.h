// A fresh directory under the temporary directory, removed with its files
// at the end of the scope.
#pragma once

#include <string>
#include <string_view>

namespace qvl_test {

// The start of the tests' temporary directory names. It holds a space, so a
// path built from one shows whether a command line quotes it.
inline constexpr std::wstring_view kTemporaryPrefix = L"qvl test ";

class TemporaryDirectory {
public:
    // The directory is named `prefix` followed by this process's id and a
    // serial number, so no two are the same.
    explicit TemporaryDirectory(std::wstring_view prefix = kTemporaryPrefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::wstring& path() const { return path_; }
    [[nodiscard]] std::wstring file(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }
    // The directory's own name: unique, so it can find a process run from it.
    [[nodiscard]] const std::wstring& name() const { return name_; }

private:
    std::wstring path_;
    std::wstring name_;
};

}  // namespace qvl_test
