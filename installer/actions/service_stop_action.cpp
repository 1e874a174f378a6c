// The installed service stopped before an upgrade removes the old version
// or an uninstall removes the service (installer/policy/service_stop.h
// says why). PrepareServiceStop, immediate, reads whether the service runs
// and hands the two deferred actions their data; StopServiceBeforeRemoval,
// immediate (StopServiceBeforeRemovalNow) and then deferred, without
// impersonation, right after InstallInitialize (so before
// RemoveExistingProducts and StopServices), stops it, waits for its host
// to end and ends the daemons that host left;
// RestartServiceAfterFailedRemoval, its rollback, starts the service again
// if it ran, so that a failed upgrade or uninstall leaves the installed
// version running as it was (Windows Installer's rollback of the removal
// puts back the service stopped, as it was stopped by then).
#include "platform/win/windows_support.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tlhelp32.h>

#include "installer/actions/msi_support.h"
#include "installer/actions/service_config.h"
#include "installer/policy/service_action_data.h"
#include "installer/policy/service_stop.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"

namespace {

using platform::win::UniqueKernelHandle;
using platform::win::UniqueServiceHandle;
using namespace std::chrono_literals;

std::string narrow(const std::wstring& text) { return platform::utf16ToUtf8(text); }

bool statusOf(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                  &needed) != FALSE;
}

// Every process with its parent and full image path (those whose path
// cannot be read are left out: not the system's to read, not ours).
std::vector<installer::RunningProcess> runningProcesses() {
    std::vector<installer::RunningProcess> processes;
    UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;
        wchar_t image[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, std::wstring(image, size)});
    }
    return processes;
}

UINT prepare(MSIHANDLE install) {
    constexpr const char* kAction = "PrepareServiceStop";
    auto name = qvl_msi::property(install, L"QvlServiceName");
    auto folder = qvl_msi::property(install, L"INSTALLFOLDER");
    if (!name.ok() || !folder.ok() || name.value().empty()) {
        qvl_msi::logLine(install, kAction, "failed: no service name or install folder");
        return ERROR_INSTALL_FAILURE;
    }
    const auto service = installer::openService(name.value(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    const bool running =
        service.ok() && statusOf(service.value().get(), status) && status.dwCurrentState != SERVICE_STOPPED;
    for (auto [property, value] :
         {std::pair{L"StopServiceBeforeRemoval", name.value() + L"|" + folder.value()},
          std::pair{L"RestartServiceAfterFailedRemoval", running ? name.value() : std::wstring()}}) {
        if (auto err = qvl_msi::setProperty(install, property, value)) {
            qvl_msi::logLine(install, kAction, "failed: " + err.message());
            return ERROR_INSTALL_FAILURE;
        }
    }
    return ERROR_SUCCESS;
}

// Ends the daemons the stopped host left, each waited for.
UINT endStrays(MSIHANDLE install, const char* action, DWORD hostPid, const std::wstring& folder) {
    for (const auto pid : installer::straysOf(runningProcesses(), hostPid, folder)) {
        UniqueKernelHandle daemon(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!daemon) continue;  // ended meanwhile
        (void)::TerminateProcess(daemon.get(), 1);
        if (::WaitForSingleObject(daemon.get(), 10'000) != WAIT_OBJECT_0) {
            qvl_msi::logLine(install, action,
                             "failed: the daemon its host left running (process " + std::to_string(pid) +
                                 ") does not end: end it, then install again");
            return ERROR_INSTALL_FAILURE;
        }
        qvl_msi::logLine(install, action, "ended the daemon its host left running (process " + std::to_string(pid) + ")");
    }
    return ERROR_SUCCESS;
}

// `immediate`: run in the script's making, where the data is a property.
UINT stop(MSIHANDLE install, bool immediate) {
    constexpr const char* kAction = "StopServiceBeforeRemoval";
    auto data = qvl_msi::property(install, immediate ? L"StopServiceBeforeRemoval" : L"CustomActionData");
    const auto parts = installer::parseServiceActionData(data.ok() ? data.value() : std::wstring());
    if (!parts.ok()) {
        qvl_msi::logLine(install, kAction, "failed: not SERVICE|FOLDER");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring& name = parts.value().serviceName;
    auto opened = installer::openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!opened.ok()) {
        if (installer::isNoSuchService(opened.error())) return ERROR_SUCCESS;
        qvl_msi::logLine(install, kAction, "failed: " + opened.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    const UniqueServiceHandle service = std::move(opened).value();
    SERVICE_STATUS_PROCESS status{};
    if (!statusOf(service.get(), status)) {
        qvl_msi::logLine(install, kAction, "failed: " + platform::win::lastError().message());
        return ERROR_INSTALL_FAILURE;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) return ERROR_SUCCESS;
    // Held from before the stop: its id then names no other process.
    const DWORD hostPid = status.dwProcessId;
    UniqueKernelHandle host(::OpenProcess(SYNCHRONIZE, FALSE, hostPid));
    SERVICE_STATUS ignored{};
    if (status.dwCurrentState != SERVICE_STOP_PENDING && !::ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_SERVICE_NOT_ACTIVE) {
            qvl_msi::logLine(install, kAction, "failed: the service does not stop: " + platform::win::systemMessage(error));
            return ERROR_INSTALL_FAILURE;
        }
    }
    const auto until = std::chrono::steady_clock::now() + installer::kServiceStopWait;
    while (statusOf(service.get(), status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (std::chrono::steady_clock::now() >= until) {
            qvl_msi::logLine(install, kAction, "failed: the service " + narrow(name) + " did not stop within " +
                                                   std::to_string(installer::kServiceStopWait.count()) + " s");
            return ERROR_INSTALL_FAILURE;
        }
        std::this_thread::sleep_for(100ms);
    }
    const auto left = until - std::chrono::steady_clock::now();
    if (host && ::WaitForSingleObject(host.get(), static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(
                                                      0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()))) !=
                    WAIT_OBJECT_0) {
        qvl_msi::logLine(install, kAction, "failed: the service's host (process " + std::to_string(hostPid) +
                                               ") did not end within " +
                                               std::to_string(installer::kServiceStopWait.count()) + " s of the stop");
        return ERROR_INSTALL_FAILURE;
    }
    qvl_msi::logLine(install, kAction, "stopped " + narrow(name) + " (host process " + std::to_string(hostPid) + ")");
    return host ? endStrays(install, kAction, hostPid, parts.value().value) : ERROR_SUCCESS;
}

UINT restart(MSIHANDLE install) {
    constexpr const char* kAction = "RestartServiceAfterFailedRemoval";
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok() || data.value().empty()) return ERROR_SUCCESS;
    const auto service = installer::openService(data.value(), SERVICE_START);
    if (!service.ok()) return ERROR_SUCCESS;  // rolled back to none
    if (!::StartServiceW(service.value().get(), 0, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_SERVICE_ALREADY_RUNNING) {
            qvl_msi::logLine(install, kAction, "failed: " + platform::win::systemMessage(error));
        }
        return ERROR_SUCCESS;
    }
    qvl_msi::logLine(install, kAction, "started " + narrow(data.value()) + " again");
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall PrepareServiceStop(MSIHANDLE install) { return prepare(install); }
// A service that does not stop fails the upgrade or uninstall before
// anything is removed: its files could not be replaced or removed. Run
// twice: immediate (StopServiceBeforeRemovalNow), as Wine's msiexec removes
// the old version at once where RemoveExistingProducts is sequenced rather
// than in the script; and deferred as the system, where Windows Installer
// removes it, in the script (there it finds the service stopped already
// and only ends what the host left, which an administrator's token may
// not).
extern "C" __declspec(dllexport) UINT __stdcall StopServiceBeforeRemovalNow(MSIHANDLE install) {
    return stop(install, true);
}
extern "C" __declspec(dllexport) UINT __stdcall StopServiceBeforeRemoval(MSIHANDLE install) {
    return stop(install, false);
}
extern "C" __declspec(dllexport) UINT __stdcall RestartServiceAfterFailedRemoval(MSIHANDLE install) {
    return restart(install);
}
