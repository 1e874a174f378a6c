// What the package tests look at on the machine the package was installed
// on: msiexec's result, the installed service, the registered products, the
// registry and the installed files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/windows_support.h"
#include "tests/win/support/registry.h"
#include "tests/win/support/test_service.h"

namespace qvl_test {

// Runs `program` with `arguments` and returns its exit code, or nullopt if
// it did not start or end in time.
[[nodiscard]] std::optional<DWORD> runProgram(const std::wstring& program, const std::wstring& arguments);
// Runs msiexec with `arguments` and returns its exit code (0 on success,
// 1603 for a failed installation), or nullopt if it did not end in time.
[[nodiscard]] std::optional<DWORD> runMsiexec(const std::wstring& arguments);

struct ServiceConfig {
    DWORD serviceType = 0;
    DWORD startType = 0;
    std::wstring binaryPath;
    std::wstring account;
    std::wstring displayName;
    std::wstring description;
};

// The service's status; nullopt if there is no such service.
[[nodiscard]] std::optional<qvl_test::ServiceState> serviceStatus(const std::wstring& name);
[[nodiscard]] std::optional<ServiceConfig> serviceConfig(const std::wstring& name);
// The error OpenServiceW gives for `name` (0 if it opens).
[[nodiscard]] DWORD openServiceError(const std::wstring& name);

// Product codes registered under the upgrade code, and a product's version.
[[nodiscard]] std::vector<std::wstring> relatedProducts(const std::wstring& upgradeCode);
[[nodiscard]] std::wstring productVersion(const std::wstring& productCode);
// The folder Programs and Features shows for the product; empty if none.
[[nodiscard]] std::wstring productInstallLocation(const std::wstring& productCode);

// "a.b.c" from the file version of a file's version resource; empty if none.
[[nodiscard]] std::wstring fileVersion(const std::wstring& path);


}  // namespace qvl_test
