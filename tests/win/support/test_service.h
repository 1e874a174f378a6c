// A service under test: created in the service manager for one test,
// started, controlled and queried there, and deleted after it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

// A name no other test uses: `prefix`, this process's id and a count (for
// services, and for lines a test looks for in a shared log).
[[nodiscard]] std::wstring uniqueName(const wchar_t* prefix);

struct ServiceState {
    DWORD state = 0;
    DWORD controlsAccepted = 0;
    DWORD win32ExitCode = 0;
    DWORD serviceSpecificExitCode = 0;
    DWORD processId = 0;
};

class TestService {
public:
    // An own-process service started on demand, its binary path quoted.
    TestService(const std::wstring& name, const std::wstring& binaryPath);
    // Stops it if it runs, then deletes it.
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    [[nodiscard]] bool created() const { return service_.valid(); }
    [[nodiscard]] DWORD createError() const { return createError_; }
    [[nodiscard]] bool start(const std::vector<std::wstring>& args = {});
    // Sends a control; the status the service manager returns with it.
    [[nodiscard]] std::optional<ServiceState> control(DWORD code);
    [[nodiscard]] ServiceState query() const;
    // The state once reached, or the last state seen when `limit` passed.
    ServiceState waitFor(DWORD state, std::chrono::seconds limit) const;

private:
    platform::win::UniqueServiceHandle manager_;
    platform::win::UniqueServiceHandle service_;
    std::wstring binaryPath_;
    DWORD createError_ = 0;
};

}  // namespace qvl_test
