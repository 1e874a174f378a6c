#include "tests/win/support/test_service.h"

#include <atomic>
#include <cwctype>
#include <thread>

#include "tests/win/support/process_start.h"
#include "tests/support/patience.h"

namespace qvl_test {

using namespace std::chrono_literals;

std::wstring uniqueName(const wchar_t* prefix) {
    static std::atomic<unsigned> counter{0};
    return std::wstring(prefix) + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64() % 100000) + L"-" + std::to_wstring(++counter);
}

TestService::TestService(const std::wstring& name, const std::wstring& binaryPath)
    : manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)), binaryPath_(binaryPath) {
    if (!manager_) {
        createError_ = ::GetLastError();
        return;
    }
    const std::wstring quoted = L"\"" + binaryPath + L"\"";
    service_.reset(::CreateServiceW(manager_.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    quoted.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service_) createError_ = ::GetLastError();
}

TestService::~TestService() {
    if (!service_) return;
    if (query().state != SERVICE_STOPPED) {
        (void)control(SERVICE_CONTROL_STOP);
        (void)waitFor(SERVICE_STOPPED, kPatience);
    }
    ::DeleteService(service_.get());
}

bool TestService::start(const std::vector<std::wstring>& args) {
    std::vector<const wchar_t*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // The service manager's start of the host process is a process start
    // like the tests' own, and fails the same way when Wine cannot make it.
    const DWORD error = startRepeatingWineFailures(binaryPath_, [&] {
        return ::StartServiceW(service_.get(), static_cast<DWORD>(argv.size()), argv.empty() ? nullptr : argv.data())
                   ? ERROR_SUCCESS
                   : ::GetLastError();
    });
    // Callers read the failure from GetLastError().
    ::SetLastError(error);
    return error == ERROR_SUCCESS;
}

namespace {
ServiceState fromStatus(const SERVICE_STATUS& s, DWORD processId) {
    return {s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode, processId};
}
}  // namespace

std::optional<ServiceState> TestService::control(DWORD code) {
    SERVICE_STATUS status{};
    if (!::ControlService(service_.get(), code, &status)) return std::nullopt;
    return fromStatus(status, 0);
}

ServiceState TestService::query() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed)) {
        return {};
    }
    return {status.dwCurrentState, status.dwControlsAccepted, status.dwWin32ExitCode,
            status.dwServiceSpecificExitCode, status.dwProcessId};
}

ServiceState TestService::waitFor(DWORD state, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const ServiceState now = query();
        if (now.state == state || std::chrono::steady_clock::now() > deadline) return now;
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace qvl_test
