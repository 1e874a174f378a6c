// The package's custom action: gives the installed service a quoted binary
// path. InstallServices registers the service with the path of the
// component's key file, and Windows Installers differ in whether they quote
// it (Wine's does not); an unquoted "C:\Program Files\..." lets
// C:\Program.exe run in the service's place. Scheduled deferred, without
// impersonation, between InstallServices and StartServices; its data is
// "SERVICE|PROGRAM".
#include "platform/win/windows_support.h"

#include <msiquery.h>

#include <string>

#include "platform/core/service_binary_path.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"

namespace {

using platform::win::UniqueServiceHandle;

struct MsiHandleTraits {
    using Handle = MSIHANDLE;
    static Handle invalid() noexcept { return 0; }
    static bool isValid(Handle h) noexcept { return h != 0; }
    static void close(Handle h) noexcept { ::MsiCloseHandle(h); }
};
using UniqueMsiHandle = platform::win::UniqueHandle<MsiHandleTraits>;

// One line in the installation log (msiexec /l*v).
void logLine(MSIHANDLE install, const std::string& text) {
    UniqueMsiHandle record(::MsiCreateRecord(0));
    if (!record) return;
    const std::wstring line = L"QuoteServiceImagePath: " + platform::utf8ToUtf16(text);
    ::MsiRecordSetStringW(record.get(), 0, line.c_str());
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.get());
}

// A deferred action sees only its CustomActionData.
platform::Result<std::wstring> actionData(MSIHANDLE install) {
    DWORD size = 0;
    wchar_t none[1] = {};
    UINT status = ::MsiGetPropertyW(install, L"CustomActionData", none, &size);
    if (status != ERROR_MORE_DATA && status != ERROR_SUCCESS) return platform::win::systemError(status);
    std::wstring data(size + 1, L'\0');
    size = static_cast<DWORD>(data.size());
    status = ::MsiGetPropertyW(install, L"CustomActionData", data.data(), &size);
    if (status != ERROR_SUCCESS) return platform::win::systemError(status);
    data.resize(size);
    return data;
}

platform::Error setBinaryPath(const std::wstring& service, const std::wstring& binaryPath) {
    UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return platform::win::lastError();
    UniqueServiceHandle handle(::OpenServiceW(manager.get(), service.c_str(), SERVICE_CHANGE_CONFIG));
    if (!handle) return platform::win::lastError();
    if (!::ChangeServiceConfigW(handle.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        return platform::win::lastError();
    }
    return {};
}

platform::Error quoteServiceImagePath(MSIHANDLE install) {
    auto data = actionData(install);
    if (!data.ok()) return data.error();
    auto request = platform::parseServicePathRequest(data.value());
    if (!request.ok()) return request.error();
    auto binaryPath = platform::quotedServiceBinaryPath(request.value().program);
    if (!binaryPath.ok()) return binaryPath.error();
    if (auto err = setBinaryPath(request.value().serviceName, binaryPath.value())) return err;
    logLine(install, "service " + platform::utf16ToUtf8(request.value().serviceName) + " runs " +
                         platform::utf16ToUtf8(binaryPath.value()));
    return {};
}

}  // namespace

// A failure fails the installation (and rolls it back): a service left with
// an unquoted path is what this action exists to prevent.
extern "C" __declspec(dllexport) UINT __stdcall QuoteServiceImagePath(MSIHANDLE install) {
    if (auto err = quoteServiceImagePath(install)) {
        logLine(install, "failed: " + err.message());
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
