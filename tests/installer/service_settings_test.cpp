/*
 * Pins how the settings of the service are chosen, checked and carried as text. Two table-driven
 * suites pass a request, the settings found on the service if there are some, and the service name
 * to decideServiceSettings; one compares the settings it returns, the other looks into the text of
 * its error. Further tests cover the check for a delayed start, the default recovery, and the trip
 * through formatServiceSettings and parseServiceSettings. The constants are shared and never
 * changed, so the tests do not depend on their order.
 */
#include "installer/policy/service_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/core/utf.h"

namespace {

using installer::FailureActionType;
using installer::Recovery;
using installer::ServiceSettings;
using installer::ServiceSettingsRequest;
using installer::ServiceStart;

// The virtual account is judged against this name: NT SERVICE\Quarvel-Gateway is taken and comes
// back in this spelling, while NT SERVICE\other is refused.
const std::wstring kService = L"quarvel-gateway";

// Turns seconds, the unit of SERVICE_RECOVERY, into the milliseconds an action holds:
// restarts({30, 90}) yields restart actions of 30000 and 90000. The reset period stays in seconds,
// 86400 being one day. The product is 32-bit unsigned and would wrap from 4294968 seconds on.
Recovery restarts(std::initializer_list<std::uint32_t> seconds) {
    Recovery recovery{{}, 86400, true};
    for (const auto s : seconds) recovery.actions.push_back({FailureActionType::restart, s * 1000});
    return recovery;
}

// What an administrator may have left on the service: manual start, a
// least-privilege account, one restart after 2 min.
const ServiceSettings kAdministrators{ServiceStart::manual, L"NT AUTHORITY\\LocalService", restarts({120})};

// The recovery comes from the code under test, so this constant cannot show a change in it; a
// separate test below pins its numbers.
const ServiceSettings kDefaults{ServiceStart::automatic, L"LocalSystem", installer::defaultRecovery()};

struct DecisionCase {
    const char* name;
    ServiceSettingsRequest request;
    std::optional<ServiceSettings> installed;  // nullopt: a first install
    ServiceSettings expected{};
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DecisionCase; without it a failure would print the row as raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }
// GoogleTest takes letters, digits and underscores in such a name and wants it unique within the
// suite, so the name of a new row has to keep to that.
std::string caseName(const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; }

class ServiceSettingsDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ServiceSettingsDecision, TakesPropertyThenInstalledThenDefault) {
    const DecisionCase& c = GetParam();
    const auto settings = installer::decideServiceSettings(c.request, c.installed, kService);
    ASSERT_TRUE(settings.ok()) << settings.error().message();
    EXPECT_EQ(settings.value(), c.expected) << installer::describeServiceSettings(settings.value());
}

// In AllPropertiesOnFirstInstall, Manual is matched without regard to case, networkservice becomes
// the full NT AUTHORITY\NetworkService, and 30,90 becomes restarts after 30000 and 90000 ms. An
// installed value that would be refused if kept, such as a disabled start or a password account,
// does no harm once its property is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceSettingsDecision,
    ::testing::Values(
        DecisionCase{"FirstInstallTakesDefaults", {}, std::nullopt, kDefaults},
        DecisionCase{"UpgradeKeepsWhatTheServiceHas", {}, kAdministrators, kAdministrators},
        // A property wins over what the service has, and only its own setting.
        DecisionCase{"PropertyOverridesOneSetting",
                     {.start = L"delayed"},
                     kAdministrators,
                     ServiceSettings{ServiceStart::delayedAutomatic, L"NT AUTHORITY\\LocalService", restarts({120})}},
        DecisionCase{"AllPropertiesOnFirstInstall",
                     {.start = L"Manual", .account = L"networkservice", .recovery = L"30,90"},
                     std::nullopt,
                     ServiceSettings{ServiceStart::manual, L"NT AUTHORITY\\NetworkService", restarts({30, 90})}},
        DecisionCase{"VirtualAccountOfThisService",
                     {.account = L"NT SERVICE\\Quarvel-Gateway", .recovery = L"off"},
                     std::nullopt,
                     ServiceSettings{ServiceStart::automatic, L"NT SERVICE\\quarvel-gateway", Recovery{}}},
        // Recovery switched off on the service stays off.
        DecisionCase{"UpgradeKeepsRecoveryOff",
                     {},
                     ServiceSettings{ServiceStart::automatic, L"LocalSystem", Recovery{}},
                     ServiceSettings{ServiceStart::automatic, L"LocalSystem", Recovery{}}},
        // The service manager's spellings of the kept accounts.
        DecisionCase{"KeptAccountInAnyCase",
                     {},
                     ServiceSettings{ServiceStart::automatic, L"nt authority\\networkservice", Recovery{}},
                     ServiceSettings{ServiceStart::automatic, L"NT AUTHORITY\\NetworkService", Recovery{}}},
        DecisionCase{"PasswordAccountReplacedByProperty",
                     {.account = L"LocalService"},
                     ServiceSettings{ServiceStart::manual, L".\\gateway", Recovery{}},
                     ServiceSettings{ServiceStart::manual, L"NT AUTHORITY\\LocalService", Recovery{}}},
        DecisionCase{"DisabledServiceWithStartProperty",
                     {.start = L"manual"},
                     ServiceSettings{ServiceStart::disabled, L"LocalSystem", Recovery{}},
                     ServiceSettings{ServiceStart::manual, L"LocalSystem", Recovery{}}},
        // A package from before the remembered settings gave no recovery;
        // the upgrade from it gives the default, but keeps one that is set.
        DecisionCase{"UpgradeFromAPackageThatRememberedNothing",
                     {.nothingRemembered = true},
                     ServiceSettings{ServiceStart::manual, L"LocalSystem", Recovery{}},
                     ServiceSettings{ServiceStart::manual, L"LocalSystem", installer::defaultRecovery()}},
        DecisionCase{"UpgradeFromAPackageThatRememberedNothingKeepsRecoverySet",
                     {.nothingRemembered = true},
                     kAdministrators,
                     kAdministrators}),
    caseName);

// A delayed start is refused beforehand only where the service manager is
// known to lack it.
TEST(ServiceSettingsSupport, RefusesADelayedStartTheServiceManagerLacks) {
    const ServiceSettings delayed{ServiceStart::delayedAutomatic, L"LocalSystem", Recovery{}};
    const auto refusal = installer::checkServiceManagerHas(delayed, false);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal.message().rfind("SERVICE_START=delayed: ", 0), 0u) << refusal.message();
    EXPECT_FALSE(installer::checkServiceManagerHas(delayed, true));
    // The lack matters to a delayed start alone: manual and plain automatic pass with the same
    // false.
    EXPECT_FALSE(installer::checkServiceManagerHas(kAdministrators, false));
    EXPECT_FALSE(installer::checkServiceManagerHas(kDefaults, false));
}

struct RefusedCase {
    const char* name;
    ServiceSettingsRequest request;
    std::optional<ServiceSettings> installed;
    const char* named;  // what the message names, for the administrator to act on
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
std::string refusedName(const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; }

class RefusedServiceSettings : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedServiceSettings, SaysWhatToGive) {
    const RefusedCase& c = GetParam();
    const auto settings = installer::decideServiceSettings(c.request, c.installed, kService);
    // The streamed text is evaluated on failure alone, that is when settings holds a value, so
    // value() is not called on an error here.
    ASSERT_FALSE(settings.ok()) << installer::describeServiceSettings(settings.value());
    EXPECT_NE(settings.error().message().find(c.named), std::string::npos) << settings.error().message();
}

// The text sought tells the two sources apart: a bad property is quoted back, as in
// SERVICE_ACCOUNT=, while an installed setting that cannot be kept asks the administrator to give
// the property. One bad delay spoils the whole list: 60,86401 is refused for its second number.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedServiceSettings,
    ::testing::Values(
        RefusedCase{"UnknownStartType", {.start = L"boot"}, std::nullopt, "SERVICE_START=\"boot\""},
        RefusedCase{"PasswordAccountProperty", {.account = L"CORP\\svc-gateway"}, std::nullopt, "SERVICE_ACCOUNT="},
        RefusedCase{"OtherServicesVirtualAccount", {.account = L"NT SERVICE\\other"}, std::nullopt,
                    "SERVICE_ACCOUNT="},
        // Its password is not known, and the service is made anew.
        RefusedCase{"InstalledPasswordAccountIsNotKept",
                    {},
                    ServiceSettings{ServiceStart::automatic, L".\\gateway", Recovery{}},
                    "give SERVICE_ACCOUNT"},
        // The install starts the service, which a disabled one refuses.
        RefusedCase{"DisabledServiceIsNotStartedAnyway",
                    {},
                    ServiceSettings{ServiceStart::disabled, L"LocalSystem", Recovery{}},
                    "give SERVICE_START"},
        RefusedCase{"RecoveryDelayTooLong", {.recovery = L"60,86401"}, std::nullopt, "SERVICE_RECOVERY="},
        RefusedCase{"RecoveryDelayNotANumber", {.recovery = L"60,1m"}, std::nullopt, "SERVICE_RECOVERY="},
        RefusedCase{"RecoveryEmptyDelay", {.recovery = L"60,,300"}, std::nullopt, "SERVICE_RECOVERY="},
        RefusedCase{"RecoveryTooManyDelays", {.recovery = L"1,2,3,4,5,6,7,8,9"}, std::nullopt, "SERVICE_RECOVERY="},
        // A bad property is refused even where another one is fine.
        RefusedCase{"BadAccountBesideGoodStart", {.start = L"auto", .account = L"Administrator"}, kAdministrators,
                    "SERVICE_ACCOUNT=\"Administrator\""}),
    refusedName);

TEST(ServiceSettingsDefaults, RestartTwiceAfterAMinuteThenEveryFiveMinutesResetDaily) {
    // That is 60000, 60000 and 300000 ms, with a reset after 86400 s. The service manager repeats
    // the last action for further failures, so 300 holds for every later one.
    EXPECT_EQ(installer::defaultRecovery(), restarts({60, 60, 300}));
}

// The decision reaches the deferred action as text: every setting survives
// the round trip, and text that is not settings is refused.
TEST(ServiceSettingsText, RoundTrips) {
    // Differs from the defaults in each field, with a reset of 3600 instead of 86400, the flag
    // false instead of true and three kinds of action, so a field lost on the way shows. The last
    // delay is the largest 32-bit unsigned value, which a signed or narrower number could not
    // carry.
    const ServiceSettings mixed{ServiceStart::delayedAutomatic, L"NT SERVICE\\quarvel-gateway",
                                Recovery{{{FailureActionType::restart, 60'000},
                                          {FailureActionType::none, 0},
                                          {FailureActionType::reboot, 4'294'967'295U}},
                                         3600,
                                         false}};
    for (const auto& settings : {kDefaults, kAdministrators, mixed,
                                 ServiceSettings{ServiceStart::manual, L"LocalSystem", Recovery{}}}) {
        const std::wstring text = installer::formatServiceSettings(settings);
        const auto parsed = installer::parseServiceSettings(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        EXPECT_EQ(parsed.value(), settings) << platform::utf16ToUtf8(text);
    }
}

TEST(ServiceSettingsText, RefusesWhatIsNotSettings) {
    // The texts fail for different reasons: missing keys, an unknown start word, an empty account,
    // noncrash=2, an action 4/0, a comma with nothing after it. The last one has the same keys as
    // the fuller texts but puts account before start, so the order of the keys is part of the
    // format.
    for (const std::wstring text :
         {L"", L"start=auto", L"start=sometimes;account=LocalSystem;reset=0;noncrash=0;actions=",
          L"start=auto;account=;reset=0;noncrash=0;actions=",
          L"start=auto;account=LocalSystem;reset=0;noncrash=2;actions=",
          L"start=auto;account=LocalSystem;reset=0;noncrash=0;actions=4/0",
          L"start=auto;account=LocalSystem;reset=0;noncrash=0;actions=1/60000,",
          L"account=LocalSystem;start=auto;reset=0;noncrash=0;actions="}) {
        EXPECT_FALSE(installer::parseServiceSettings(text).ok()) << platform::utf16ToUtf8(text);
    }
}

}  // namespace
