// CheckUpgradeProperties: immediate, the first action of both sequences
// (before FindRelatedProducts), on every run, the uninstall too. The
// properties that list the products found under an upgrade code are taken
// only as FindRelatedProducts sets them (installer/policy/
// upgrade_properties.h): one the caller gave is refused ("refused: " in
// the log, exit status 1603); the execute sequence after a user interface
// sequence clears the ones that sequence found, for its own
// FindRelatedProducts to find again.
#include "platform/win/windows_support.h"

#include <string>
#include <utility>
#include <vector>

#include "installer/actions/msi_support.h"
#include "installer/policy/upgrade_properties.h"

namespace {

constexpr const char* kAction = "CheckUpgradeProperties";

UINT check(MSIHANDLE install, bool userInterfaceSequence) {
    installer::InstallSequence sequence = installer::InstallSequence::userInterface;
    if (!userInterfaceSequence) {
        auto level = qvl_msi::property(install, L"UILevel");
        if (!level.ok()) {
            qvl_msi::logLine(install, kAction, "failed: " + level.error().message());
            return ERROR_INSTALL_FAILURE;
        }
        sequence = installer::executeSequenceAt(level.value());
    }
    std::vector<std::pair<std::wstring, std::wstring>> given;
    for (const wchar_t* name : installer::upgradeDetectionProperties()) {
        auto value = qvl_msi::property(install, name);
        if (!value.ok()) {
            qvl_msi::logLine(install, kAction, "failed: " + value.error().message());
            return ERROR_INSTALL_FAILURE;
        }
        given.emplace_back(name, std::move(value).value());
    }
    const auto decision = installer::checkUpgradeProperties(sequence, given);
    if (decision.refusal) {
        qvl_msi::refuse(install, kAction, decision.refusal.message());
        return ERROR_INSTALL_FAILURE;
    }
    for (const auto& name : decision.clear) {
        if (auto err = qvl_msi::setProperty(install, name.c_str(), L"")) {
            qvl_msi::logLine(install, kAction, "failed: " + err.message());
            return ERROR_INSTALL_FAILURE;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckUpgradePropertiesUI(MSIHANDLE install) {
    return check(install, true);
}
extern "C" __declspec(dllexport) UINT __stdcall CheckUpgradeProperties(MSIHANDLE install) {
    return check(install, false);
}
