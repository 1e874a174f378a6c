/*
 * Decides what becomes of detection properties that already hold a value. After a user interface
 * sequence their names are collected for clearing; in the other sequences the first one with a
 * value is refused and the check ends there. Which execute sequence applies is read from the UI
 * level's text.
 */
#include "installer/policy/upgrade_properties.h"

#include "platform/core/utf.h"

namespace installer {

const std::vector<const wchar_t*>& upgradeDetectionProperties() {
    static const std::vector<const wchar_t*> names{L"WIX_UPGRADE_DETECTED", L"WIX_DOWNGRADE_DETECTED",
                                                   L"QVL_OTHER_FLAVOUR_FOUND"};
    return names;
}

InstallSequence executeSequenceAt(std::wstring_view uiLevel) {
    // Anything but 4 or 5 (with the flags the level may carry) is no user
    // interface sequence: the stricter reading.
    std::uint32_t level = 0;
    // Empty text leaves the level at 0, so executeAlone. The limit is tested before each
    // multiplication, so the largest result, 65535 * 10 + 9, still fits 32 bits.
    for (const wchar_t c : uiLevel) {
        if (c < L'0' || c > L'9' || level > 0xFFFF) return InstallSequence::executeAlone;
        level = level * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    // A level of 133, which is 5 plus a flag of 128, is masked to 5.
    const std::uint32_t base = level & 0x7;  // INSTALLUILEVEL_MASK's levels
    return base == 4 || base == 5 ? InstallSequence::executeAfterUserInterface : InstallSequence::executeAlone;
}

UpgradePropertiesDecision checkUpgradeProperties(InstallSequence sequence,
                                                 const std::vector<std::pair<std::wstring, std::wstring>>& given) {
    UpgradePropertiesDecision decision;
    for (const auto& [name, value] : given) {
        if (value.empty()) continue;
        if (sequence == InstallSequence::executeAfterUserInterface) {
            decision.clear.push_back(name);
            continue;
        }
        decision.refusal = Error::withMessage(platform::utf16ToUtf8(name) + "=\"" + platform::utf16ToUtf8(value) +
                                              "\": only the installer sets it, from the products it finds "
                                              "installed; do not give it");
        decision.clear.clear();
        return decision;
    }
    return decision;
}

}  // namespace installer
