// A service's start type, account and recovery, read from and given to the
// service manager (the package's custom actions keep them across upgrades).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "installer/policy/service_settings.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace installer {

using platform::Error;
using platform::Result;

// The service `service` of the local service manager, opened for `access`.
// A service that does not exist fails with ERROR_SERVICE_DOES_NOT_EXIST
// (see isNoSuchService).
[[nodiscard]] Result<platform::win::UniqueServiceHandle> openService(const std::wstring& service, DWORD access);
[[nodiscard]] bool isNoSuchService(const Error& err);

// The service's settings; nullopt when there is no such service. A service
// manager without a setting (Wine keeps neither delayed start nor
// recovery) reads as not delayed and no recovery.
[[nodiscard]] Result<std::optional<ServiceSettings>> readServiceSettings(const std::wstring& service);

// Whether the service manager knows a delayed automatic start, as reading
// it for the installed service shows; true when there is no such service
// (nothing to read it from: the action that applies it finds out).
[[nodiscard]] Result<bool> serviceManagerHasDelayedStart(const std::wstring& service);

// Gives the service `settings`. Returns what could not be applied because
// the service manager has no such setting and the setting is not one the
// install asked for (counting non-zero exits as failures); a setting that
// was asked for and fails is an error.
[[nodiscard]] Result<std::vector<std::string>> applyServiceSettings(const std::wstring& service,
                                                                   const ServiceSettings& settings);

}  // namespace installer
