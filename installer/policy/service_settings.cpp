/*
 * Settles a service's start type, account and recovery actions, each by the same order of
 * preference: the property given to the install, then what the installed service has, then a
 * default. A property that is given but not understood is an error and does not fall through to
 * the next source. The settled settings can be written as one line of text and read back, for
 * which formatServiceSettings and parseServiceSettings share the field order, the start names and
 * the action numbers; a change to one needs the same change in the other.
 */
#include "installer/policy/service_settings.h"

#include <algorithm>
#include <array>
#include <cwctype>

#include "platform/core/utf.h"

namespace installer {

using platform::utf16ToUtf8;

namespace {

// Serves both as the reset period and as the longest restart delay a property may ask for.
constexpr std::uint32_t kDaySeconds = 86400;
constexpr std::size_t kMostRestartDelays = 8;

std::wstring lowered(std::wstring_view text) {
    std::wstring result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
    return result;
}

Error invalid(std::string_view property, std::wstring_view value, std::string_view expected) {
    return Error::withMessage(std::string(property) + "=\"" + utf16ToUtf8(value) + "\" is not valid: " +
                              std::string(expected));
}

// "disabled" is not among the words a property may use, since the install starts the service.
std::optional<ServiceStart> startFromProperty(std::wstring_view value) {
    const std::wstring name = lowered(value);
    if (name == L"auto" || name == L"automatic") return ServiceStart::automatic;
    if (name == L"delayed") return ServiceStart::delayedAutomatic;
    if (name == L"manual" || name == L"demand") return ServiceStart::manual;
    return std::nullopt;
}

// A decimal number no larger than `limit`; nullopt for anything else.
std::optional<std::uint32_t> number(std::wstring_view digits, std::uint32_t limit) {
    // Ten digits hold every 32-bit value, and at most 9999999999 fits easily in the 64-bit sum, so
    // it cannot overflow before the limit is tested. Leading zeros count towards the ten.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (value > limit) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Splits at each `separator`; an empty text gives one empty piece.
std::vector<std::wstring_view> split(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        // When no separator is left, `at` is npos and substr takes all that remains. "60,,300"
        // gives "60", "" and "300". The pieces are views, valid only as long as the text they were
        // cut from.
        pieces.push_back(text.substr(0, at));
        if (at == std::wstring_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

std::optional<Recovery> recoveryFromProperty(std::wstring_view value) {
    // An empty list of actions means switched off, which is a valid answer; nullopt means the text
    // was not understood.
    if (lowered(value) == L"off") return Recovery{};
    const auto delays = split(value, L',');
    if (delays.size() > kMostRestartDelays) return std::nullopt;
    Recovery recovery{{}, kDaySeconds, true};
    recovery.actions.reserve(delays.size());
    for (const auto delay : delays) {
        // An empty piece is no number, so "60," is refused as a whole.
        const auto seconds = number(delay, kDaySeconds);
        if (!seconds) return std::nullopt;
        // Seconds become milliseconds: the longest delay, 86400, gives 86400000, which fits in 32
        // bits.
        recovery.actions.push_back({FailureActionType::restart, *seconds * 1000});
    }
    return recovery;
}

Result<ServiceStart> decideStart(const ServiceSettingsRequest& request, const std::optional<ServiceSettings>& installed) {
    if (!request.start.empty()) {
        // A property wins before the installed state is looked at, so giving SERVICE_START also
        // gets past a disabled service.
        if (auto start = startFromProperty(request.start)) return *start;
        return invalid("SERVICE_START", request.start, "use auto, delayed or manual");
    }
    if (!installed) return ServiceStart::automatic;
    if (installed->start == ServiceStart::disabled) {
        return Error::withMessage(
            "the service is disabled, and the install starts it: enable it first, or give SERVICE_START");
    }
    return installed->start;
}

Result<std::wstring> decideAccount(const ServiceSettingsRequest& request,
                                   const std::optional<ServiceSettings>& installed, std::wstring_view serviceName) {
    if (!request.account.empty()) {
        if (auto account = passwordlessAccount(request.account, serviceName)) return *account;
        return invalid("SERVICE_ACCOUNT", request.account,
                       "use LocalSystem, LocalService, NetworkService or NT SERVICE\\" + utf16ToUtf8(serviceName) +
                           " (accounts with a password are not installed)");
    }
    if (!installed) return std::wstring(L"LocalSystem");
    // The installed name goes through the same table as a property, so an upgrade may change its
    // spelling to the standard one but not the account.
    if (auto account = passwordlessAccount(installed->account, serviceName)) return *account;
    return Error::withMessage("the service runs as " + utf16ToUtf8(installed->account) +
                              ", an account with a password, which an upgrade cannot keep: give SERVICE_ACCOUNT");
}

Result<Recovery> decideRecovery(const ServiceSettingsRequest& request,
                                const std::optional<ServiceSettings>& installed) {
    if (!request.recovery.empty()) {
        if (auto recovery = recoveryFromProperty(request.recovery)) return *recovery;
        return invalid("SERVICE_RECOVERY", request.recovery,
                       "use off, or up to 8 restart delays in seconds (at most 86400 each), such as 60,60,300");
    }
    // A service that a package from before these settings installed (or
    // an administrator by hand) has no recovery because nobody gave it
    // one, not because it was switched off.
    if (installed && !(request.nothingRemembered && installed->recovery.actions.empty())) return installed->recovery;
    // Reached when no service is installed, or when its empty list was nobody's choice. An empty
    // list with something remembered was returned above and stays off.
    return defaultRecovery();
}

// The names used in the settings text, read in both directions. Unlike the property's words they
// include "disabled", have no synonyms and must match in case. Renaming one makes texts already
// written unreadable.
constexpr std::array<std::pair<ServiceStart, std::wstring_view>, 4> kStartNames{{
    {ServiceStart::automatic, L"auto"},
    {ServiceStart::delayedAutomatic, L"delayed"},
    {ServiceStart::manual, L"manual"},
    {ServiceStart::disabled, L"disabled"},
}};

std::wstring_view startName(ServiceStart start) {
    for (const auto& [value, name] : kStartNames) {
        if (value == start) return name;
    }
    return L"auto";
}

std::optional<ServiceStart> startFromName(std::wstring_view text) {
    for (const auto& [value, name] : kStartNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<std::vector<FailureAction>> actionsFromText(std::wstring_view text) {
    std::vector<FailureAction> actions;
    // Without this, split would give one empty piece, which has no slash and would fail, and
    // settings with recovery off could not be read back.
    if (text.empty()) return actions;
    const auto pieces = split(text, L',');
    actions.reserve(pieces.size());
    for (const auto piece : pieces) {
        const auto slash = piece.find(L'/');
        if (slash == std::wstring_view::npos) return std::nullopt;
        // The limit of 3 keeps the cast within the four action types.
        const auto type = number(piece.substr(0, slash), 3);
        // Milliseconds over the full 32-bit range, not held to a day as a property is: an
        // installed service may have longer delays.
        const auto delay = number(piece.substr(slash + 1), UINT32_MAX);
        if (!type || !delay) return std::nullopt;
        actions.push_back({static_cast<FailureActionType>(*type), *delay});
    }
    return actions;
}

}  // namespace

// Restarts after one minute, one minute and then five, the same as SERVICE_RECOVERY=60,60,300.
Recovery defaultRecovery() {
    return {{{FailureActionType::restart, 60'000}, {FailureActionType::restart, 60'000},
             {FailureActionType::restart, 300'000}},
            kDaySeconds,
            true};
}

// Gives one standard spelling for each accepted name, in any case: ".\LocalSystem" and "NT
// AUTHORITY\SYSTEM" both become "LocalSystem". The results are accepted names themselves, so a
// second pass changes nothing.
std::optional<std::wstring> passwordlessAccount(std::wstring_view account, std::wstring_view serviceName) {
    const std::wstring name = lowered(account);
    if (name == L"localsystem" || name == L".\\localsystem" || name == L"nt authority\\system") {
        return L"LocalSystem";
    }
    if (name == L"localservice" || name == L"nt authority\\localservice") return L"NT AUTHORITY\\LocalService";
    if (name == L"networkservice" || name == L"nt authority\\networkservice") return L"NT AUTHORITY\\NetworkService";
    // Only the service's own virtual account matches, not another service's; the result takes its
    // spelling from `serviceName`.
    if (name == L"nt service\\" + lowered(serviceName)) return L"NT SERVICE\\" + std::wstring(serviceName);
    return std::nullopt;
}

Result<ServiceSettings> decideServiceSettings(const ServiceSettingsRequest& request,
                                              const std::optional<ServiceSettings>& installed,
                                              std::wstring_view serviceName) {
    // Decided one after another, so with several bad settings only the first is reported.
    auto start = decideStart(request, installed);
    if (!start.ok()) return start.error();
    auto account = decideAccount(request, installed, serviceName);
    if (!account.ok()) return account.error();
    auto recovery = decideRecovery(request, installed);
    if (!recovery.ok()) return recovery.error();
    return ServiceSettings{start.value(), std::move(account).value(), std::move(recovery).value()};
}

Error checkServiceManagerHas(const ServiceSettings& settings, bool hasDelayedStart) {
    if (settings.start != ServiceStart::delayedAutomatic || hasDelayedStart) return {};
    return Error::withMessage("SERVICE_START=delayed: this service manager has no delayed automatic start; use auto "
                              "or manual");
}

// With the defaults this gives
// "start=auto;account=LocalSystem;reset=86400;noncrash=1;actions=1/60000,1/60000,1/300000", each
// action as type/milliseconds.
std::wstring formatServiceSettings(const ServiceSettings& settings) {
    std::wstring actions;
    for (const auto& action : settings.recovery.actions) {
        if (!actions.empty()) actions += L',';
        actions += std::to_wstring(static_cast<unsigned>(action.type)) + L"/" + std::to_wstring(action.delayMs);
    }
    return L"start=" + std::wstring(startName(settings.start)) + L";account=" + settings.account +
           L";reset=" + std::to_wstring(settings.recovery.resetSeconds) +
           L";noncrash=" + (settings.recovery.onNonCrashFailures ? L"1" : L"0") + L";actions=" + actions;
}

Result<ServiceSettings> parseServiceSettings(std::wstring_view text) {
    const auto fail = [&] { return Error::withMessage("not service settings: \"" + utf16ToUtf8(text) + "\""); };
    const auto fields = split(text, L';');
    constexpr std::array<std::wstring_view, 5> kKeys{L"start=", L"account=", L"reset=", L"noncrash=", L"actions="};
    // The count must be exact, so an account name holding a ';' makes a sixth field and the text
    // is refused instead of being misread.
    if (fields.size() != kKeys.size()) return fail();
    std::array<std::wstring_view, 5> values{};
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // Keys are matched by position, so the same fields in another order fail.
        if (!fields[i].starts_with(kKeys[i])) return fail();
        values[i] = fields[i].substr(kKeys[i].size());
    }
    const auto start = startFromName(values[0]);
    const auto reset = number(values[2], UINT32_MAX);
    const auto nonCrash = number(values[3], 1);
    auto actions = actionsFromText(values[4]);
    // An empty account is refused, while an empty list of actions is a value and passes.
    if (!start || values[1].empty() || !reset || !nonCrash || !actions) return fail();
    return ServiceSettings{*start, std::wstring(values[1]), Recovery{std::move(*actions), *reset, *nonCrash == 1}};
}

std::string describeServiceSettings(const ServiceSettings& settings) {
    std::string text = "start " + utf16ToUtf8(startName(settings.start)) + ", account " +
                       utf16ToUtf8(settings.account) + ", recovery ";
    // With no actions the reset period has no effect and is left out.
    if (settings.recovery.actions.empty()) return text + "off";
    for (std::size_t i = 0; i < settings.recovery.actions.size(); ++i) {
        const auto& action = settings.recovery.actions[i];
        constexpr std::array<const char*, 4> kTypeNames{"nothing", "restart", "reboot", "run command"};
        // at() throws on a type outside the four names instead of reading past them. The delay is
        // cut to whole seconds: 1500 ms shows as "1s".
        text += std::string(i == 0 ? "" : ", ") + kTypeNames.at(static_cast<std::size_t>(action.type)) + " after " +
                std::to_string(action.delayMs / 1000) + "s";
    }
    return text + " (reset " + std::to_string(settings.recovery.resetSeconds) + "s" +
           (settings.recovery.onNonCrashFailures ? ", non-zero exits too)" : ")");
}

}  // namespace installer
