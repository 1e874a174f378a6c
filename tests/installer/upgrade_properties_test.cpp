#include "installer/policy/upgrade_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using installer::InstallSequence;

using Given = std::vector<std::pair<std::wstring, std::wstring>>;

Given given(std::wstring upgrade, std::wstring downgrade = L"", std::wstring other = L"") {
    return {{L"WIX_UPGRADE_DETECTED", std::move(upgrade)},
            {L"WIX_DOWNGRADE_DETECTED", std::move(downgrade)},
            {L"QVL_OTHER_FLAVOUR_FOUND", std::move(other)}};
}

const std::wstring kCode = L"{6F1B7C2E-94D3-4A58-B2E0-3C7D91A4E586}";

struct DetectionCase {
    const char* name;
    InstallSequence sequence;
    Given given;
    const char* refused;  // the start of the refusal; empty: none
    std::vector<std::wstring> cleared;
};

// Where nothing but the caller can have set them, a value is refused;
// after the user interface sequence, whose own check refused the caller's,
// they are the installer's findings and are cleared to be found again.
TEST(UpgradeProperties, TakenOnlyAsTheInstallerSetsThem) {
    const DetectionCase cases[] = {
        {"none, alone", InstallSequence::executeAlone, given(L""), "", {}},
        {"none, user interface", InstallSequence::userInterface, given(L""), "", {}},
        {"upgrade given, alone", InstallSequence::executeAlone, given(kCode),
         "WIX_UPGRADE_DETECTED=\"{6F1B7C2E-94D3-4A58-B2E0-3C7D91A4E586}\": only the installer sets it", {}},
        {"upgrade given, user interface", InstallSequence::userInterface, given(kCode),
         "WIX_UPGRADE_DETECTED=\"{6F1B7C2E", {}},
        {"downgrade given", InstallSequence::executeAlone, given(L"", kCode), "WIX_DOWNGRADE_DETECTED=\"{6F1B7C2E", {}},
        {"other flavour given", InstallSequence::userInterface, given(L"", L"", L"x"),
         "QVL_OTHER_FLAVOUR_FOUND=\"x\"", {}},
        {"found by the user interface sequence", InstallSequence::executeAfterUserInterface,
         given(kCode, L"", kCode), "", {L"WIX_UPGRADE_DETECTED", L"QVL_OTHER_FLAVOUR_FOUND"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = installer::checkUpgradeProperties(c.sequence, c.given);
        EXPECT_EQ(static_cast<bool>(decision.refusal), *c.refused != '\0');
        if (*c.refused != '\0') {
            EXPECT_EQ(decision.refusal.message().rfind(c.refused, 0), 0u) << decision.refusal.message();
        }
        EXPECT_EQ(decision.clear, c.cleared);
    }
}

// The user interface sequence runs at a reduced or full level only
// (INSTALLUILEVEL_REDUCED 4, INSTALLUILEVEL_FULL 5, with or without the
// level's flags); anything else, or no number, counts as none.
TEST(UpgradeProperties, TheUILevelSaysWhetherTheUserInterfaceSequenceRan) {
    const std::pair<const wchar_t*, InstallSequence> cases[] = {
        {L"2", InstallSequence::executeAlone},  {L"3", InstallSequence::executeAlone},
        {L"4", InstallSequence::executeAfterUserInterface}, {L"5", InstallSequence::executeAfterUserInterface},
        {L"133", InstallSequence::executeAfterUserInterface},  // 0x80 | 5
        {L"131", InstallSequence::executeAlone},               // 0x80 | 3
        {L"", InstallSequence::executeAlone},   {L"5x", InstallSequence::executeAlone},
        {L"99999999999", InstallSequence::executeAlone},
    };
    for (const auto& [level, sequence] : cases) {
        EXPECT_EQ(installer::executeSequenceAt(level), sequence) << "UILevel " << testing::PrintToString(std::wstring(level));
    }
}

}  // namespace
