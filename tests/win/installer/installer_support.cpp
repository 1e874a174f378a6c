/*
 * Gives the package tests a read-only view of a machine after an install, and runs the programs
 * that change it. Running msiexec goes through the general program runner, which waits for the
 * exit code. The service queries share one helper that opens the service with just the access
 * asked for, while the product and file queries call Windows Installer and the version resource
 * API directly. Failures come back as nullopt, an empty string or list, or an error code, so the
 * caller does the asserting.
 */
#include "tests/win/installer/installer_support.h"

#include <msi.h>

#include <thread>

#include "platform/win/unique_handle.h"
#include "tests/win/support/job_process.h"
#include "tests/support/patience.h"
#include "tests/win/support/processes.h"

namespace qvl_test {

using namespace std::chrono_literals;
using platform::win::UniqueServiceHandle;

// Builds the full path from the system directory, so the search path has no say in which msiexec
// runs.
std::optional<DWORD> runMsiexec(const std::wstring& arguments) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    return runProgram(std::wstring(system) + L"\\msiexec.exe", arguments);
}

std::optional<DWORD> runProgram(const std::wstring& program, const std::wstring& arguments) {
    const auto process = qvl_test::JobProcess::start(program, arguments, {});
    // Installing starts and stops the service, which may take a while on a
    // loaded machine; only a failing run waits this long.
    return process.exitCode(std::chrono::minutes(2));
}

namespace {

// Writes `*error` only on failure, so a caller must set it beforehand. The error is read before
// `manager` goes out of scope, since closing that handle could change the last error. The returned
// service handle stays usable after the manager's is closed.
UniqueServiceHandle openService(const std::wstring& name, DWORD access, DWORD* error = nullptr) {
    UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        if (error != nullptr) *error = ::GetLastError();
        return {};
    }
    UniqueServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), access));
    if (!service && error != nullptr) *error = ::GetLastError();
    return service;
}

}  // namespace

// A refused access or a failed query also gives nullopt, so nullopt alone does not prove the
// service is absent; openServiceError tells the cases apart.
std::optional<qvl_test::ServiceState> serviceStatus(const std::wstring& name) {
    const auto service = openService(name, SERVICE_QUERY_STATUS);
    if (!service) return std::nullopt;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed)) {
        return std::nullopt;
    }
    return qvl_test::ServiceState{status.dwCurrentState, status.dwControlsAccepted, status.dwWin32ExitCode,
                             status.dwServiceSpecificExitCode, status.dwProcessId};
}

std::optional<ServiceConfig> serviceConfig(const std::wstring& name) {
    const auto service = openService(name, SERVICE_QUERY_CONFIG);
    if (!service) return std::nullopt;
    // The structure's string pointers lead into this same buffer, so the strings are copied into
    // `result` before it goes away.
    alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[8192] = {};
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    if (!::QueryServiceConfigW(service.get(), config, sizeof buffer, &needed)) return std::nullopt;
    ServiceConfig result{config->dwServiceType, config->dwStartType, config->lpBinaryPathName,
                         config->lpServiceStartName != nullptr ? config->lpServiceStartName : L"",
                         config->lpDisplayName != nullptr ? config->lpDisplayName : L"", L""};
    alignas(SERVICE_DESCRIPTIONW) BYTE descriptionBuffer[8192] = {};
    auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(descriptionBuffer);
    // The description is optional: if the query fails or there is none, it stays empty and the
    // rest of the configuration is still returned.
    if (::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, descriptionBuffer, sizeof descriptionBuffer,
                               &needed) &&
        description->lpDescription != nullptr) {
        result.description = description->lpDescription;
    }
    return result;
}

// Starts from 0 because openService leaves it alone on success. An error from opening the service
// manager is returned here too.
DWORD openServiceError(const std::wstring& name) {
    DWORD error = 0;
    (void)openService(name, SERVICE_QUERY_STATUS, &error);
    return error;
}

std::vector<std::wstring> relatedProducts(const std::wstring& upgradeCode) {
    std::vector<std::wstring> products;
    // A product code in braces has 38 characters, and the terminating null makes 39.
    wchar_t product[39] = {};
    // The index has to rise by one from 0. Any result but success ends the loop, so a malformed
    // upgrade code looks like one with no products.
    for (DWORD i = 0; ::MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, i, product) == ERROR_SUCCESS; ++i) {
        products.emplace_back(product);
    }
    return products;
}

std::wstring productVersion(const std::wstring& productCode) {
    wchar_t version[64] = {};
    DWORD size = static_cast<DWORD>(std::size(version));
    if (::MsiGetProductInfoW(productCode.c_str(), INSTALLPROPERTY_VERSIONSTRING, version, &size) != ERROR_SUCCESS) {
        return {};
    }
    return version;
}

std::wstring productInstallLocation(const std::wstring& productCode) {
    // A location that does not fit makes the call fail, and so reads as empty.
    wchar_t location[MAX_PATH] = {};
    DWORD size = static_cast<DWORD>(std::size(location));
    if (::MsiGetProductInfoW(productCode.c_str(), INSTALLPROPERTY_INSTALLLOCATION, location, &size) != ERROR_SUCCESS) {
        return {};
    }
    return location;
}

std::wstring fileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // `info` points into `data`, which must outlive its use.
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr) return {};
    // Each DWORD packs two numbers: 0x00010002 and 0x00030004 give "1.2.3", the fourth being
    // dropped.
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS));
}

}  // namespace qvl_test
