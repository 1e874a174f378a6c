// The properties FindRelatedProducts sets: the products it found under an
// upgrade code, each in the ActionProperty of its Upgrade row.
// RemoveExistingProducts uninstalls every product such a property lists,
// and the refusals of a downgrade or of the other flavour read them. They
// are public (they must reach the part of the install that runs as the
// system), so a caller could give them on the command line: a repair or an
// uninstall (where FindRelatedProducts does not run and leaves them as
// given) given another product's code would remove that product as the
// system. So they are taken only as the installer sets them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"

namespace installer {

using platform::Error;

// The ActionProperty names of the package's Upgrade rows.
[[nodiscard]] const std::vector<const wchar_t*>& upgradeDetectionProperties();

// Which sequence the check runs in, before FindRelatedProducts.
enum class InstallSequence : std::uint8_t {
    // InstallUISequence: nothing has set them yet, so any value is the
    // caller's.
    userInterface,
    // InstallExecuteSequence after the user interface sequence ran (a
    // reduced or full UI level): the values are those its
    // FindRelatedProducts found, after that sequence's check refused any
    // the caller gave.
    executeAfterUserInterface,
    // InstallExecuteSequence alone (no or basic UI, /qn /qb): any value is
    // the caller's.
    executeAlone,
};

// Whether the user interface sequence ran before the execute sequence, by
// the UILevel property (2 none, 3 basic, 4 reduced, 5 full): the installer
// runs InstallUISequence at a reduced or full level only.
[[nodiscard]] InstallSequence executeSequenceAt(std::wstring_view uiLevel);

struct UpgradePropertiesDecision {
    Error refusal;                    // a value the caller gave
    std::vector<std::wstring> clear;  // found by the UI sequence: found again
};

// `given`: each property's name and value as the check finds them.
[[nodiscard]] UpgradePropertiesDecision checkUpgradeProperties(
    InstallSequence sequence, const std::vector<std::pair<std::wstring, std::wstring>>& given);

}  // namespace installer
