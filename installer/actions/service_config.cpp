/*
 * Translates between ServiceSettings and the service manager's own structures, in both directions.
 * Reading joins three sources into one value: the basic configuration, the delayed start flag and
 * the failure actions. Applying goes the other way in separate calls, start type and account
 * first, then the delayed flag, the recovery actions and the flag for non-crash failures; a
 * failure ends the sequence and leaves the earlier changes in place. ERROR_INVALID_LEVEL is read
 * throughout as a service manager that lacks the setting, and each caller decides whether that
 * matters.
 */
#include "installer/actions/service_config.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "installer/actions/shutdown_privilege.h"
#include "installer/policy/recovery_privilege.h"

#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace installer {

using platform::win::lastError;
using platform::win::systemError;
using platform::win::systemMessage;
using platform::win::UniqueServiceHandle;

namespace {

// QueryServiceConfig2W's answer for `level` in `buffer`; false with the
// error code in `error` when it has none.
bool queryConfig2(SC_HANDLE service, DWORD level, std::vector<BYTE>& buffer, DWORD& error) {
    // Tries 1024 bytes first and, if that is too small, once more with the size the system asked
    // for. The structure returned may hold pointers into `buffer`, so it is valid only until the
    // buffer is filled again or destroyed. `error` is meaningful only when the result is false.
    DWORD needed = 0;
    buffer.assign(1024, 0);
    if (::QueryServiceConfig2W(service, level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) return true;
    error = ::GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(needed, 0);
    if (::QueryServiceConfig2W(service, level, buffer.data(), needed, &needed)) return true;
    error = ::GetLastError();
    return false;
}

// The delayed flag can be set on a service of any start type but takes effect only on an automatic
// one, so it is looked at last: a demand-start service with the flag set reads as manual.
ServiceStart startFrom(DWORD startType, bool delayed) {
    if (startType == SERVICE_DEMAND_START) return ServiceStart::manual;
    if (startType == SERVICE_DISABLED) return ServiceStart::disabled;
    return delayed ? ServiceStart::delayedAutomatic : ServiceStart::automatic;
}

Result<bool> readDelayed(SC_HANDLE service) {
    std::vector<BYTE> buffer;
    DWORD error = 0;
    if (!queryConfig2(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, buffer, error)) {
        if (error == ERROR_INVALID_LEVEL) return false;
        return systemError(error);
    }
    return reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(buffer.data())->fDelayedAutostart != FALSE;
}

Result<Recovery> readRecovery(SC_HANDLE service) {
    std::vector<BYTE> buffer;
    DWORD error = 0;
    if (!queryConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer, error)) {
        if (error == ERROR_INVALID_LEVEL) return Recovery{};
        return systemError(error);
    }
    const auto* failure = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    // onNonCrashFailures starts as false and stays so if the service manager has no such flag.
    Recovery recovery{{}, failure->dwResetPeriod, false};
    if (failure->lpsaActions != nullptr) recovery.actions.reserve(failure->cActions);
    for (DWORD i = 0; failure->lpsaActions != nullptr && i < failure->cActions; ++i) {
        const SC_ACTION& action = failure->lpsaActions[i];
        // SC_ACTION_RUN_COMMAND is 3, the highest type carried over. A higher one becomes none but
        // keeps its place and delay, so {4, 60000} reads as {none, 60000} and the actions after it
        // still answer to the same failure count. The cast, and the one back in
        // changeFailureActions, need FailureActionType to number its values as SC_ACTION_TYPE
        // does.
        const auto type = action.Type <= SC_ACTION_RUN_COMMAND ? static_cast<FailureActionType>(action.Type)
                                                                : FailureActionType::none;
        recovery.actions.push_back({type, action.Delay});
    }
    // This refills `buffer`, after which `failure` points at nothing usable; the reset period and
    // the actions have to be copied out before it.
    if (!queryConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, buffer, error)) {
        if (error == ERROR_INVALID_LEVEL) return recovery;
        return systemError(error);
    }
    recovery.onNonCrashFailures =
        reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(buffer.data())->fFailureActionsOnNonCrashFailures != FALSE;
    return recovery;
}

Error changeStartAndAccount(SC_HANDLE service, const ServiceSettings& settings) {
    // Automatic and delayed automatic both become SERVICE_AUTO_START here; changeDelayed makes the
    // difference between them.
    DWORD startType = SERVICE_AUTO_START;
    if (settings.start == ServiceStart::manual) startType = SERVICE_DEMAND_START;
    if (settings.start == ServiceStart::disabled) startType = SERVICE_DISABLED;
    // A virtual account takes no password at all; the built-in ones an
    // empty one.
    const bool virtualAccount = settings.account.starts_with(L"NT SERVICE\\");
    // SERVICE_NO_CHANGE and the null arguments keep the service type, error control, binary path,
    // load order group, dependencies and display name as they are.
    if (!::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                nullptr, settings.account.c_str(), virtualAccount ? nullptr : L"", nullptr)) {
        return lastError();
    }
    return {};
}

Error changeDelayed(SC_HANDLE service, bool delayed) {
    // Called with false too, so that a flag left from earlier settings is cleared.
    SERVICE_DELAYED_AUTO_START_INFO info{delayed ? TRUE : FALSE};
    if (::ChangeServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info)) return {};
    const DWORD error = ::GetLastError();
    // Without the setting a service is not delayed.
    if (!delayed && error == ERROR_INVALID_LEVEL) return {};
    return systemError(error);
}

Error changeFailureActions(SC_HANDLE service, const Recovery& recovery) {
    std::vector<SC_ACTION> actions;
    actions.reserve(recovery.actions.size());
    for (const auto& action : recovery.actions) {
        actions.push_back({static_cast<SC_ACTION_TYPE>(action.type), action.delayMs});
    }
    // An empty list that is not null deletes the actions (a null one would
    // leave them as they are).
    SC_ACTION none{};
    // The reboot message and the command stay null, which tells the service manager to leave its
    // own unchanged.
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = recovery.resetSeconds;
    failure.cActions = static_cast<DWORD>(actions.size());
    failure.lpsaActions = actions.empty() ? &none : actions.data();
    // A reboot action (an administrator's, kept across an upgrade) is set
    // only by a caller with the shutdown privilege enabled; held by the
    // system the deferred actions run as, it is enabled for this call.
    std::optional<ScopedShutdownPrivilege> privilege;
    // `privilege` is declared outside this block so that the object lives until the
    // ChangeServiceConfig2W call below is done. Its state is checked before the move, and a
    // refusal returns with the recovery actions untouched.
    if (needsShutdownPrivilege(recovery)) {
        auto enabled = ScopedShutdownPrivilege::enable();
        if (!enabled.ok()) return enabled.error();
        if (auto refusal = checkShutdownPrivilege(recovery, enabled.value().state())) return refusal;
        privilege.emplace(std::move(enabled).value());
    }
    if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) return lastError();
    return {};
}

}  // namespace

// The service handle stays usable after the manager's handle is closed, so only the former is
// returned.
Result<UniqueServiceHandle> openService(const std::wstring& service, DWORD access) {
    const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return lastError();
    UniqueServiceHandle handle(::OpenServiceW(manager.get(), service.c_str(), access));
    if (!handle) return lastError();
    return handle;
}

// Works on the code, not the message, so an error from openService has to be passed on with its
// code intact for callers to tell a missing service from a failed read.
bool isNoSuchService(const Error& err) { return err.code() == platform::ErrorCode::win32(ERROR_SERVICE_DOES_NOT_EXIST); }

Result<std::optional<ServiceSettings>> readServiceSettings(const std::wstring& service) {
    auto opened = openService(service, SERVICE_QUERY_CONFIG);
    if (!opened.ok()) {
        if (isNoSuchService(opened.error())) return std::optional<ServiceSettings>{};
        return opened.error();
    }
    const UniqueServiceHandle handle = std::move(opened).value();
    DWORD needed = 0;
    // 8192 bytes is the most QueryServiceConfigW ever needs, so there is no second try with a
    // larger buffer.
    std::vector<BYTE> buffer(8192);
    if (!::QueryServiceConfigW(handle.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                               static_cast<DWORD>(buffer.size()), &needed)) {
        return lastError();
    }
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    const DWORD startType = config->dwStartType;
    // A null account name stands for LocalSystem. The name is copied because lpServiceStartName
    // points into `buffer`.
    const std::wstring account = config->lpServiceStartName != nullptr ? config->lpServiceStartName : L"LocalSystem";
    auto delayed = readDelayed(handle.get());
    if (!delayed.ok()) return delayed.error();
    auto recovery = readRecovery(handle.get());
    if (!recovery.ok()) return recovery.error();
    return std::optional<ServiceSettings>{
        ServiceSettings{startFrom(startType, delayed.value()), account, std::move(recovery).value()}};
}

Result<std::vector<std::string>> applyServiceSettings(const std::wstring& service, const ServiceSettings& settings) {
    // Restart actions need the right to start the service.
    auto opened = openService(service, SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_QUERY_CONFIG);
    if (!opened.ok()) return opened.error();
    const UniqueServiceHandle handle = std::move(opened).value();
    // Each failure says which setting it was, the code kept.
    const auto naming = [](const char* setting, const Error& err) {
        return Error::withMessage(std::string(setting) + ": " + err.message(), err.code());
    };
    if (auto err = changeStartAndAccount(handle.get(), settings)) return naming("start type and account", err);
    if (auto err = changeDelayed(handle.get(), settings.start == ServiceStart::delayedAutomatic)) {
        return naming("delayed automatic start", err);
    }
    if (auto err = changeFailureActions(handle.get(), settings.recovery)) return naming("recovery actions", err);
    std::vector<std::string> notApplied;
    SERVICE_FAILURE_ACTIONS_FLAG flag{settings.recovery.onNonCrashFailures ? TRUE : FALSE};
    // The flag is sent whether it is on or off, so a service manager without it adds an entry to
    // notApplied in both cases. Any other error fails the whole call.
    if (!::ChangeServiceConfig2W(handle.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_INVALID_LEVEL) return systemError(error);
        notApplied.emplace_back("counting non-zero exits as failures (" + systemMessage(error) + ")");
    }
    return notApplied;
}

Result<bool> serviceManagerHasDelayedStart(const std::wstring& service) {
    auto opened = openService(service, SERVICE_QUERY_CONFIG);
    if (!opened.ok()) {
        if (isNoSuchService(opened.error())) return true;
        return opened.error();
    }
    const UniqueServiceHandle handle = std::move(opened).value();
    std::vector<BYTE> buffer;
    DWORD error = 0;
    // Only whether the query succeeds counts; the flag's value in `buffer` is not looked at.
    if (queryConfig2(handle.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, buffer, error)) return true;
    if (error == ERROR_INVALID_LEVEL) return false;
    return systemError(error);
}

}  // namespace installer
