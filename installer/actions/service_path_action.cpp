// The package's custom action: gives the installed service a quoted binary
// path. InstallServices registers the service with the path of the
// component's key file, and Windows Installers differ in whether they quote
// it (Wine's does not); an unquoted "C:\Program Files\..." lets
// C:\Program.exe run in the service's place. Scheduled deferred, without
// impersonation, between InstallServices and StartServices; its data is
// "SERVICE|PROGRAM".
#include "platform/win/windows_support.h"

#include <string>
#include <utility>

#include "installer/actions/msi_support.h"
#include "installer/actions/service_config.h"
#include "installer/policy/service_action_data.h"
#include "installer/policy/service_binary_path.h"
#include "platform/core/utf.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"

namespace {

using platform::win::UniqueServiceHandle;

constexpr const char* kAction = "QuoteServiceImagePath";

platform::Error setBinaryPath(const std::wstring& service, const std::wstring& binaryPath) {
    auto opened = installer::openService(service, SERVICE_CHANGE_CONFIG);
    if (!opened.ok()) return opened.error();
    const UniqueServiceHandle handle = std::move(opened).value();
    if (!::ChangeServiceConfigW(handle.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        return platform::win::lastError();
    }
    return {};
}

platform::Error quoteServiceImagePath(MSIHANDLE install) {
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) return data.error();
    auto request = installer::parseServiceActionData(data.value());
    if (!request.ok()) return request.error();
    auto binaryPath = installer::quotedServiceBinaryPath(request.value().value);
    if (!binaryPath.ok()) return binaryPath.error();
    if (auto err = setBinaryPath(request.value().serviceName, binaryPath.value())) return err;
    qvl_msi::logLine(install, kAction, "service " + platform::utf16ToUtf8(request.value().serviceName) + " runs " +
                         platform::utf16ToUtf8(binaryPath.value()));
    return {};
}

}  // namespace

// A failure fails the installation (and rolls it back): a service left with
// an unquoted path is what this action exists to prevent.
extern "C" __declspec(dllexport) UINT __stdcall QuoteServiceImagePath(MSIHANDLE install) {
    if (auto err = quoteServiceImagePath(install)) {
        qvl_msi::logLine(install, kAction, "failed: " + err.message());
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
