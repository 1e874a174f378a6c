/*
 * Runs the refusals in a fixed order and returns the first that applies: the wrong property name,
 * the other flavour, a downgrade, a repair without the rights to change settings, then the folder
 * itself. Only when all pass does it return a folder, and for a product already installed that is
 * the remembered one. The facts are gathered by the caller; nothing here looks at the machine.
 */
#include "installer/policy/install_checks.h"

#include "installer/policy/install_folder.h"
#include "platform/core/utf.h"
#include "platform/core/windows_path.h"

namespace installer {

using platform::utf16ToUtf8;

namespace {

std::string described(const InstalledProduct& product) {
    std::string text = utf16ToUtf8(product.name);
    if (!product.version.empty()) {
        text += ' ';
        text += utf16ToUtf8(product.version);
    }
    return text;
}

}  // namespace

// Refuses only when all three hold: a maintenance run, a change asked for, and no elevated
// administrator. A first install is therefore not stopped here, whatever it is given.
Error checkMaintenanceElevation(bool maintenance, bool changesGiven, bool elevatedAdministrator) {
    if (!maintenance || !changesGiven || elevatedAdministrator) return {};
    return Error::withMessage(
        "SERVICE_START, SERVICE_ACCOUNT, SERVICE_RECOVERY and INSTALLFOLDER change the installed service: only an "
        "elevated administrator may give them to a repair");
}

Result<std::wstring> checkInstall(const InstallFacts& facts) {
    if (!facts.installDir.empty()) {
        return Error::withMessage("INSTALLDIR=\"" + utf16ToUtf8(facts.installDir) +
                                  "\": this package takes the install folder as INSTALLFOLDER");
    }
    if (facts.otherFlavour) {
        return Error::withMessage(described(*facts.otherFlavour) + " is installed: uninstall it first to install " +
                                  utf16ToUtf8(facts.packageName));
    }
    if (facts.newer) {
        return Error::withMessage("downgrade: " + described(*facts.newer) +
                                  " is installed, a newer version: uninstall it first to install this older one");
    }
    // The folder fact also carries the remembered folder when the caller gave none, so being
    // filled in does not prove it was given. With both known, only a difference counts:
    // "c:\apps\q" against "C:\Apps\Q" is no change. With none remembered, any folder on a
    // maintenance run counts as given.
    const bool folderGiven = !facts.folder.empty() && !facts.rememberedFolder.empty()
                                 ? !sameFolder(platform::cleanWindowsPath(facts.folder),
                                               platform::cleanWindowsPath(facts.rememberedFolder))
                                 : facts.maintenance && !facts.folder.empty();
    if (auto err = checkMaintenanceElevation(facts.maintenance, facts.settingsGiven || folderGiven,
                                             facts.elevatedAdministrator)) {
        return err;
    }
    auto folder = normalisedInstallFolder(facts.folder.empty() ? facts.defaultFolder : facts.folder,
                                          facts.windowsFolder);
    if (!folder.ok()) return folder.error();
    if (!facts.rememberedFolder.empty()) {
        auto remembered = normalisedInstallFolder(facts.rememberedFolder, facts.windowsFolder);
        // Both sides are normalised before the comparison, so spelling alone does not look like a
        // move. The check for success comes first, since a failed result has no value to compare.
        if (!remembered.ok() || !sameFolder(folder.value(), remembered.value())) {
            return Error::withMessage("INSTALLFOLDER=\"" + utf16ToUtf8(facts.folder) + "\": the product is installed in \"" +
                                      utf16ToUtf8(facts.rememberedFolder) +
                                      "\"; an upgrade or repair cannot move it (uninstall, then install there)");
        }
        // Where the product is, as it was first named.
        return remembered;
    }
    return folder;
}

}  // namespace installer
