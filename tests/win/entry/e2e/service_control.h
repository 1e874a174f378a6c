// Driving a service through the service manager, and what the tests look
// at around it: the install directory, the daemons in it, the event trace.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"
#include "tests/win/support/build_paths.h"

namespace e2e {

using qvl_test::windowsPath;

[[nodiscard]] std::wstring uniqueName(const wchar_t* prefix);

// The full path of a running process's image, lower-cased; empty if unknown.
[[nodiscard]] std::wstring imagePathOf(DWORD pid);
[[nodiscard]] std::wstring lowerCase(std::wstring text);
// Ids of running processes whose image is the file `imagePath`.
[[nodiscard]] std::vector<DWORD> processesRunning(const std::wstring& imagePath);

// A directory holding the host and the fixture daemon as qvl-gatewayd.exe
// with its script, as an installer would lay it out.
class InstallDir {
public:
    explicit InstallDir(const std::string& script);
    ~InstallDir();
    InstallDir(const InstallDir&) = delete;
    InstallDir& operator=(const InstallDir&) = delete;

    [[nodiscard]] const std::wstring& path() const { return path_; }
    [[nodiscard]] std::wstring host() const { return path_ + L"\\qvl-gatewayd-service.exe"; }
    // Ids of running processes whose image is this directory's daemon.
    [[nodiscard]] std::vector<DWORD> runningDaemons() const;
    // True once none is left, waiting up to `limit`.
    [[nodiscard]] bool daemonsGoneWithin(std::chrono::seconds limit) const;

private:
    std::wstring path_;
};

struct ServiceState {
    DWORD state = 0;
    DWORD controlsAccepted = 0;
    DWORD win32ExitCode = 0;
    DWORD serviceSpecificExitCode = 0;
    DWORD processId = 0;
};

// A service created for one test and deleted after it.
class TestService {
public:
    TestService(const std::wstring& name, const std::wstring& binaryPath);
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

[[nodiscard]] std::string narrow(const std::wstring& text);

}  // namespace e2e
