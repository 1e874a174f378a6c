/*
 * Builds the surroundings of a service test and clears them away again. An InstallDir lays out the
 * host, the fixture daemon and its script in a fresh temporary directory, and a TestService
 * registers a program such as that host and drives it. Daemons are found by full image path, so
 * those of another directory are not mistaken for this one's. Waiting is done by polling against a
 * steady-clock deadline. Both destructors undo what was set up, ending running processes before
 * they delete what those use.
 */
#include "tests/win/entry/e2e/service_control.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <thread>

#include "platform/core/utf.h"
#include "tests/win/support/environment.h"
#include "tests/win/support/files.h"
#include "tests/win/support/process_start.h"

namespace e2e {

using namespace std::chrono_literals;
using platform::win::UniqueKernelHandle;

std::string narrow(const std::wstring& text) { return platform::utf16ToUtf8(text); }

// The counter keeps names apart within a process even when two calls share a tick; the process id
// and ticks tell processes and runs apart. The first call in process 312 at tick 1234567 appends
// "312-34567-1" to the prefix.
std::wstring uniqueName(const wchar_t* prefix) {
    static std::atomic<unsigned> counter{0};
    return std::wstring(prefix) + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64() % 100000) + L"-" + std::to_wstring(++counter);
}

std::wstring imagePathOf(DWORD pid) {
    UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // An empty path equals no real image path, so a process that has ended or may not be opened
    // drops out of the search in processesRunning.
    if (!process) return {};
    wchar_t buffer[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(std::size(buffer));
    // On input size is the buffer's capacity in characters; on success it becomes the path's
    // length without the terminator, which is why the string is built from it.
    if (!::QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) return {};
    return lowerCase(std::wstring(buffer, size));
}

std::wstring lowerCase(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    return s;
}

InstallDir::InstallDir(const std::string& script) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + uniqueName(L"qvl-svc-e2e-");
    ::CreateDirectoryW(path_.c_str(), nullptr);
    (void)qvl_test::copyFile(windowsPath(QVL_HOST_EXE), host());
    (void)qvl_test::copyFile(qvl_test::fixturePath(L"daemon_fixture.exe"), path_ + L"\\qvl-gatewayd.exe");
    (void)qvl_test::writeFile(path_ + L"\\qvl-gatewayd.script", script);
}

InstallDir::~InstallDir() {
    // The daemons go first and are waited for, because Windows does not delete the file of a
    // running image.
    for (const DWORD pid : runningDaemons()) {
        UniqueKernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (process) ::TerminateProcess(process.get(), 1);
    }
    (void)daemonsGoneWithin(5s);
    // RemoveDirectoryW removes only an empty directory, so each file the constructor placed there
    // must be named here.
    for (const wchar_t* file : {L"\\qvl-gatewayd-service.exe", L"\\qvl-gatewayd.exe", L"\\qvl-gatewayd.script"}) {
        ::DeleteFileW((path_ + file).c_str());
    }
    ::RemoveDirectoryW(path_.c_str());
}

std::vector<DWORD> processesRunning(const std::wstring& imagePath) {
    std::vector<DWORD> found;
    UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    const std::wstring image = lowerCase(imagePath);
    // With no backslash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the
    // whole text is the file name.
    const std::wstring fileName = image.substr(image.find_last_of(L'\\') + 1);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // The snapshot holds only the file name. Comparing it first avoids opening every process,
        // and the full path then rules out a namesake in another directory.
        if (lowerCase(entry.szExeFile) != fileName) continue;
        if (imagePathOf(entry.th32ProcessID) == image) found.push_back(entry.th32ProcessID);
    }
    return found;
}

std::vector<DWORD> InstallDir::runningDaemons() const { return processesRunning(path_ + L"\\qvl-gatewayd.exe"); }

bool InstallDir::daemonsGoneWithin(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!runningDaemons().empty()) {
        // The deadline is checked only after a look that found a daemon, so even a limit of zero
        // gets one look.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TestService::TestService(const std::wstring& name, const std::wstring& binaryPath)
    : manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)), binaryPath_(binaryPath) {
    if (!manager_) {
        // Saved at once, since later calls may overwrite the thread's last error; createError()
        // reports it while created() is false.
        createError_ = ::GetLastError();
        return;
    }
    // Without the quotes, a path with spaces could be split at a space and read as a program and
    // its arguments.
    const std::wstring quoted = L"\"" + binaryPath + L"\"";
    service_.reset(::CreateServiceW(manager_.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    quoted.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service_) createError_ = ::GetLastError();
}

TestService::~TestService() {
    if (!service_) return;
    // A failed query gives state 0, which is not SERVICE_STOPPED, so the stop is still tried.
    if (query().state != SERVICE_STOPPED) {
        (void)control(SERVICE_CONTROL_STOP);
        (void)waitFor(SERVICE_STOPPED, 20s);
    }
    ::DeleteService(service_.get());
}

bool TestService::start(const std::vector<std::wstring>& args) {
    std::vector<const wchar_t*> argv;
    // The pointers borrow from args, which outlives the start call below.
    for (const auto& a : args) argv.push_back(a.c_str());
    // The service manager's start of the host process is a process start
    // like the tests' own, and fails the same way when Wine cannot make it.
    const DWORD error = qvl_test::startRepeatingWineFailures(binaryPath_, [&] {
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
    // SERVICE_STATUS carries no process id, so it is left 0 here; query() supplies the real one.
    return fromStatus(status, 0);
}

ServiceState TestService::query() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed)) {
        // The service states start at 1, so the zero state of a failed query matches none of them
        // and waitFor keeps polling.
        return {};
    }
    return {status.dwCurrentState, status.dwControlsAccepted, status.dwWin32ExitCode,
            status.dwServiceSpecificExitCode, status.dwProcessId};
}

ServiceState TestService::waitFor(DWORD state, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const ServiceState now = query();
        // On a timeout the last state seen comes back, so callers must compare its state field to
        // know whether the wait succeeded.
        if (now.state == state || std::chrono::steady_clock::now() > deadline) return now;
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace e2e
