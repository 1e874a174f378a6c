// What the package refuses before it changes anything, decided in the
// install's first (immediate) phase from the installer's properties and
// the machine's state. Each refusal names the property or the case; the
// custom action logs it after "refused: " and fails the install (1603).
#pragma once

#include <optional>
#include <string>

#include "platform/core/error.h"

namespace installer {

using platform::Error;
using platform::Result;

// A product found installed under an upgrade code: its name and version as
// Windows Installer registered them.
struct InstalledProduct {
    std::wstring name;
    std::wstring version;
};

struct InstallFacts {
    std::wstring packageName;                  // ProductName of this package
    std::wstring installDir;                   // INSTALLDIR as given
    std::optional<InstalledProduct> newer;     // a higher version of this flavour (a downgrade)
    std::optional<InstalledProduct> otherFlavour;  // a product under the other flavour's upgrade code
    bool maintenance = false;                  // this very product is installed (Installed): a repair or reinstall
    bool settingsGiven = false;                // a SERVICE_* property was given
    std::wstring folder;                       // INSTALLFOLDER: as given, else the remembered one, else empty
    std::wstring defaultFolder;                // where a first install goes without INSTALLFOLDER
    std::wstring rememberedFolder;             // where the installed product is; empty if nothing is
    std::wstring windowsFolder;
    bool elevatedAdministrator = false;        // the user running msiexec
};

// The folder to install to, normalised, or the first refusal.
[[nodiscard]] Result<std::wstring> checkInstall(const InstallFacts& facts);

// Only an elevated administrator changes the service on a maintenance run:
// for a per-machine product Windows Installer lets any user start a repair
// and passes it the properties in SecureCustomProperties, and the repair
// runs as SYSTEM (MSDN, "SecureCustomProperties" and "Elevating an
// installation"). A repair with no such property only restores what an
// administrator installed, and stays open to all.
[[nodiscard]] Error checkMaintenanceElevation(bool maintenance, bool changesGiven, bool elevatedAdministrator);

}  // namespace installer
