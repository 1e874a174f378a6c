// The settings the package gives the service it installs: start type,
// account and recovery. An install property names a setting; where none is
// given, an upgrade or a repair keeps what the service has at that moment
// (an administrator may have changed it since), and a first install takes
// the package's defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace installer {

using platform::Error;
using platform::Result;

enum class ServiceStart : std::uint8_t { automatic, delayedAutomatic, manual, disabled };

// One step of the service manager's recovery, as SC_ACTION holds it.
enum class FailureActionType : std::uint8_t { none = 0, restart = 1, reboot = 2, runCommand = 3 };
struct FailureAction {
    FailureActionType type = FailureActionType::none;
    std::uint32_t delayMs = 0;
    bool operator==(const FailureAction&) const = default;
};

// What the service manager does when the service fails: the nth failure
// takes actions[n - 1], later ones the last; the count starts again after
// resetSeconds without a failure. onNonCrashFailures also counts a stop
// with a non-zero exit code as a failure.
struct Recovery {
    std::vector<FailureAction> actions;
    std::uint32_t resetSeconds = 0;
    bool onNonCrashFailures = false;
    bool operator==(const Recovery&) const = default;
};

struct ServiceSettings {
    ServiceStart start = ServiceStart::automatic;
    std::wstring account;  // one of the accounts without a password, as the service manager names it
    Recovery recovery;
    bool operator==(const ServiceSettings&) const = default;
};

// The install properties as given; empty when not given.
struct ServiceSettingsRequest {
    std::wstring start{};     // auto, delayed, manual
    std::wstring account{};   // LocalSystem, LocalService, NetworkService, NT SERVICE\<service>
    std::wstring recovery{};  // off, or restart delays in seconds: FIRST,SECOND,LATER
    // The installed service is not one this package's line remembered
    // (nothing in HKLM\SOFTWARE\Quarvel\Gateway): an earlier package's, or
    // made by hand. Its missing recovery then gets the default.
    bool nothingRemembered = false;
};

// Restart after 60 s on the first and second failure and after 5 min on
// later ones, counting again after a day; exits with a non-zero code count.
[[nodiscard]] Recovery defaultRecovery();

// The service manager's name for `account` when it is one of the accounts
// that have no password (case as given does not matter); nullopt for any
// other, which the package never installs or keeps.
[[nodiscard]] std::optional<std::wstring> passwordlessAccount(std::wstring_view account,
                                                              std::wstring_view serviceName);

// What the service gets: each property given, else the installed service's
// own setting (`installed` is nullopt on a first install), else the
// default. Fails, naming the property, on a value it does not know, and on
// what it cannot keep: an account with a password (the service is made
// anew and the password is not known), a disabled service (the install
// starts the service).
[[nodiscard]] Result<ServiceSettings> decideServiceSettings(const ServiceSettingsRequest& request,
                                                            const std::optional<ServiceSettings>& installed,
                                                            std::wstring_view serviceName);

// Refuses, before anything changes, a decided setting the service manager
// is known not to have: a delayed start where reading the installed
// service's delayed-start setting fails as an unknown level (Wine's).
[[nodiscard]] Error checkServiceManagerHas(const ServiceSettings& settings, bool hasDelayedStart);

// The settings as one line, "start=...;account=...;reset=...;noncrash=0|1;
// actions=TYPE/DELAYMS,..." (how the decision reaches the action that
// applies it), and back.
[[nodiscard]] std::wstring formatServiceSettings(const ServiceSettings& settings);
[[nodiscard]] Result<ServiceSettings> parseServiceSettings(std::wstring_view text);

// For the installation log.
[[nodiscard]] std::string describeServiceSettings(const ServiceSettings& settings);

}  // namespace installer
