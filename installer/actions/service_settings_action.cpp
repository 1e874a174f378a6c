// The package's custom actions for the service's start type, account and
// recovery. The service is made anew on every upgrade (the old product is
// removed whole first), so what it has is read before that:
// DecideServiceSettings, immediate, before RemoveExistingProducts, reads the
// install properties and the installed service and leaves its decision in
// the data of ConfigureServiceSettings, deferred, without impersonation,
// between InstallServices and StartServices, which applies it. The data is
// "SERVICE|SETTINGS" (installer/policy/service_settings.h).
#include "platform/win/windows_support.h"

#include <string>

#include "installer/actions/msi_support.h"
#include "installer/policy/service_action_data.h"
#include "installer/policy/service_settings.h"
#include "platform/core/utf.h"
#include "installer/actions/service_config.h"

namespace {

using installer::Error;

// Windows Installer hands a deferred action the property that bears the action's name, as
// CustomActionData. This name therefore has to match the action's name in the package, or
// configure finds no data.
constexpr const wchar_t* kApplyAction = L"ConfigureServiceSettings";

// Collects the raw property texts without judging them; decideServiceSettings does that. The first
// property that cannot be read ends the collection, while one that is not set comes through as an
// empty string.
platform::Result<installer::ServiceSettingsRequest> requestOf(MSIHANDLE install) {
    installer::ServiceSettingsRequest request;
    for (auto [name, value] : {std::pair{L"SERVICE_START", &request.start},
                               std::pair{L"SERVICE_ACCOUNT", &request.account},
                               std::pair{L"SERVICE_RECOVERY", &request.recovery}}) {
        auto given = qvl_msi::property(install, name);
        if (!given.ok()) return given.error();
        *value = std::move(given).value();
    }
    auto remembered = qvl_msi::property(install, L"QvlRememberedFolder");
    if (!remembered.ok()) return remembered.error();
    // An unset property reads as empty, so this is true both when the property is missing and when
    // it is blank.
    request.nothingRemembered = remembered.value().empty();
    return request;
}

// Changes nothing on the service: its one lasting result is the property set near the end, so each
// earlier return leaves configure without data. Failures to read or set something are only logged,
// while a refusal of the settings themselves goes through refuse and is shown to the user as well.
UINT decide(MSIHANDLE install) {
    constexpr const char* kAction = "DecideServiceSettings";
    auto service = qvl_msi::property(install, L"QvlServiceName");
    auto request = requestOf(install);
    // An unset QvlServiceName is no error to property, hence the separate test for an empty name.
    if (!service.ok() || service.value().empty() || !request.ok()) {
        qvl_msi::logLine(install, kAction, "failed: no service name or properties");
        return ERROR_INSTALL_FAILURE;
    }
    auto installed = installer::readServiceSettings(service.value());
    if (!installed.ok()) {
        qvl_msi::logLine(install, kAction, "failed to read the installed service: " + installed.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    // installed.value() is nullopt when there is no such service, which is how the decision tells
    // a first install from an existing service. The outcome is not tested until the delayed start
    // query has succeeded.
    auto settings = installer::decideServiceSettings(request.value(), installed.value(), service.value());
    auto delayed = installer::serviceManagerHasDelayedStart(service.value());
    if (!delayed.ok()) {
        qvl_msi::logLine(install, kAction, "failed to read the installed service: " + delayed.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    // Joins two grounds for refusal: the decision itself failed, or it succeeded but asks for
    // something this service manager lacks. settings.value() is touched only in the second case,
    // and past the check below it is known to be there.
    const Error refusal =
        settings.ok() ? installer::checkServiceManagerHas(settings.value(), delayed.value()) : settings.error();
    if (refusal) {
        qvl_msi::refuse(install, kAction, refusal.message());
        return ERROR_INSTALL_FAILURE;
    }
    // configure splits this again with parseServiceActionData and parseServiceSettings, so a
    // change of format has to be made on both sides.
    const std::wstring data = service.value() + L"|" + installer::formatServiceSettings(settings.value());
    if (auto err = qvl_msi::setProperty(install, kApplyAction, data)) {
        qvl_msi::logLine(install, kAction, "failed: " + err.message());
        return ERROR_INSTALL_FAILURE;
    }
    qvl_msi::logLine(install, kAction,
                     std::string(installed.value() ? "installed service has " +
                                                         installer::describeServiceSettings(*installed.value()) + "; "
                                                   : "no service installed; ") +
                         "the service gets " + installer::describeServiceSettings(settings.value()));
    return ERROR_SUCCESS;
}

// Runs deferred, where the install properties are out of reach, so it decides nothing anew and
// relies wholly on the text that decide left.
UINT configure(MSIHANDLE install) {
    constexpr const char* kAction = "ConfigureServiceSettings";
    auto data = qvl_msi::property(install, L"CustomActionData");
    if (!data.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + data.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    const auto parts = installer::parseServiceActionData(data.value());
    // If the split failed, an empty string is parsed merely so that `settings` exists; the test of
    // parts.ok() below fails the action whatever that parse gives.
    const auto settings = installer::parseServiceSettings(parts.ok() ? parts.value().value : std::wstring());
    if (!parts.ok() || !settings.ok()) {
        qvl_msi::logLine(install, kAction, "failed: not SERVICE|SETTINGS: " + platform::utf16ToUtf8(data.value()));
        return ERROR_INSTALL_FAILURE;
    }
    // A reference into `parts`, which has to outlive it.
    const std::wstring& service = parts.value().serviceName;
    auto notApplied = installer::applyServiceSettings(service, settings.value());
    if (!notApplied.ok()) {
        qvl_msi::logLine(install, kAction, "failed: " + notApplied.error().message());
        return ERROR_INSTALL_FAILURE;
    }
    qvl_msi::logLine(install, kAction, "service " + platform::utf16ToUtf8(service) + ": " +
                                           installer::describeServiceSettings(settings.value()));
    // Settings the service manager does not know are logged one by one, and the action still
    // succeeds.
    for (const auto& setting : notApplied.value()) {
        qvl_msi::logLine(install, kAction, "this service manager has no setting for " + setting);
    }
    return ERROR_SUCCESS;
}

}  // namespace

// A failure fails the installation: a service left with other settings than
// those decided would be what an administrator did not ask for.
extern "C" __declspec(dllexport) UINT __stdcall DecideServiceSettings(MSIHANDLE install) { return decide(install); }
extern "C" __declspec(dllexport) UINT __stdcall ConfigureServiceSettings(MSIHANDLE install) {
    return configure(install);
}
