/*
 * Tests the decisions taken from a set of install facts before anything is changed: which folder
 * is installed to, or why the install is refused. Two builders give a valid first install and a
 * valid repair, and each case alters a copy of one of them through a small lambda. A second test
 * takes the elevation rule alone and runs it over combinations of its three inputs.
 */
#include "installer/policy/install_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/utf.h"

namespace {

using installer::InstallFacts;
using installer::InstalledProduct;

// Leaves the folder unset, which makes checkInstall fall back to the default folder; the first
// case relies on it.
InstallFacts firstInstall() {
    InstallFacts facts;
    facts.packageName = L"Quarvel Gateway";
    facts.defaultFolder = L"C:\\Program Files\\Quarvel";
    facts.windowsFolder = L"C:\\Windows\\";
    facts.elevatedAdministrator = true;
    return facts;
}

// A repair of the installed product in C:\Apps\Keep: INSTALLFOLDER is the
// remembered folder unless one is given.
InstallFacts repairOfKeep() {
    // Builds on the first install, so the default folder is still set to a different path. A
    // repair that ended up there instead of in the remembered folder would fail its case.
    InstallFacts facts = firstInstall();
    facts.maintenance = true;
    facts.rememberedFolder = L"C:\\Apps\\Keep\\";
    facts.folder = facts.rememberedFolder;
    return facts;
}

// An accepted case gives the exact folder expected; a refused one leaves it empty and gives a part
// of the message in why.
struct CheckCase {
    const char* name;
    InstallFacts facts;
    std::wstring folder;  // the folder installed to; empty: refused
    const char* why = "";
};

template <typename Change>
InstallFacts with(InstallFacts facts, Change change) {
    // The change works on the by-value copy, so a case can set several fields without touching any
    // other case.
    change(facts);
    return facts;
}

// Expected folders carry no trailing separator, although some given and remembered ones do. A
// repair that names its folder in other letters yields the remembered spelling: c:\apps\keep gives
// C:\Apps\Keep.
TEST(InstallChecks, RefusesBeforeAnythingChanges) {
    const CheckCase cases[] = {
        {"first install to the default", firstInstall(), L"C:\\Program Files\\Quarvel"},
        {"first install to a chosen folder",
         with(firstInstall(), [](auto& f) { f.folder = L"D:\\Apps\\Quarvel GW\\"; }), L"D:\\Apps\\Quarvel GW"},
        {"installdir", with(firstInstall(), [](auto& f) { f.installDir = L"C:\\Apps"; }), L"",
         "INSTALLDIR=\"C:\\Apps\": this package takes the install folder as INSTALLFOLDER"},
        // The other flavour is named as it is registered, so an old example
        // package under the gateway's upgrade code is named for what it is.
        {"other flavour",
         with(firstInstall(),
              [](auto& f) { f.otherFlavour = InstalledProduct{L"Quarvel Gateway (example daemon)", L"0.9.0"}; }),
         L"", "Quarvel Gateway (example daemon) 0.9.0 is installed: uninstall it first to install Quarvel Gateway"},
        {"downgrade", with(firstInstall(), [](auto& f) { f.newer = InstalledProduct{L"Quarvel Gateway", L"1.4.0"}; }),
         L"", "downgrade: Quarvel Gateway 1.4.0 is installed"},
        {"relative folder", with(firstInstall(), [](auto& f) { f.folder = L"Apps\\Q"; }), L"", "not a full path"},
        {"repair keeps the folder", repairOfKeep(), L"C:\\Apps\\Keep"},
        {"repair naming the folder again in other letters",
         with(repairOfKeep(), [](auto& f) { f.folder = L"c:\\apps\\keep"; }), L"C:\\Apps\\Keep"},
        {"repair moving the folder", with(repairOfKeep(), [](auto& f) { f.folder = L"C:\\Apps\\Other"; }), L"",
         "the product is installed in \"C:\\Apps\\Keep\\\"; an upgrade or repair cannot move it"},
        {"upgrade moving the folder",
         with(repairOfKeep(), [](auto& f) {
             // With maintenance off and a remembered folder still present, the facts describe an
             // upgrade, which is held to the old folder just as a repair is.
             f.maintenance = false;
             f.folder = L"C:\\Program Files\\Quarvel";
         }),
         L"", "cannot move it"},
        {"administrator's repair with settings", with(repairOfKeep(), [](auto& f) { f.settingsGiven = true; }),
         L"C:\\Apps\\Keep"},
        {"user's plain repair", with(repairOfKeep(), [](auto& f) { f.elevatedAdministrator = false; }),
         L"C:\\Apps\\Keep"},
        {"user's repair with settings", with(repairOfKeep(), [](auto& f) {
             f.elevatedAdministrator = false;
             f.settingsGiven = true;
         }),
         L"", "only an elevated administrator may give them to a repair"},
        {"user's repair with a folder", with(repairOfKeep(), [](auto& f) {
             // Both the elevation rule and the rule against moving the folder apply here. The
             // expected text is that of the elevation rule, so that one has to be reported.
             f.elevatedAdministrator = false;
             f.folder = L"C:\\Apps\\Other";
         }),
         L"", "only an elevated administrator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = installer::checkInstall(c.facts);
        if (c.folder.empty()) {
            // An assertion rather than an expectation, because the next line reads the error,
            // which exists only if the check refused.
            ASSERT_FALSE(folder.ok()) << platform::utf16ToUtf8(folder.value());
            EXPECT_NE(folder.error().message().find(c.why), std::string::npos) << folder.error().message();
        } else {
            ASSERT_TRUE(folder.ok()) << folder.error().message();
            EXPECT_EQ(folder.value(), c.folder);
        }
    }
}

// The rule for a maintenance run alone: only changes, only for a user who
// is not an elevated administrator, and only on maintenance (a first
// install or an upgrade of a per-machine product needs the elevation
// anyway).
TEST(InstallChecks, OnlyAnElevatedAdministratorChangesTheServiceOnAMaintenanceRun) {
    struct Row {
        bool maintenance, changes, elevated, refused;
    };
    // Just the first row, maintenance with changes and without elevation, is refused. Each row
    // next to it turns one of these three around and is accepted.
    const Row rows[] = {
        {true, true, false, true},   {true, true, true, false},  {true, false, false, false},
        {false, true, false, false}, {false, true, true, false}, {true, false, true, false},
    };
    for (const auto& r : rows) {
        // Prints the three flags as digits, so a failure in the first row is traced as 110.
        SCOPED_TRACE(testing::Message() << r.maintenance << r.changes << r.elevated);
        EXPECT_EQ(static_cast<bool>(installer::checkMaintenanceElevation(r.maintenance, r.changes, r.elevated)),
                  r.refused);
    }
}

}  // namespace
