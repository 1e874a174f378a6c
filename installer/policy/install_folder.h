// Where the package may put what the service runs as LocalSystem: the
// install folder, checked by its path alone before anything changes (its
// owner and permissions are folder_security.h's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace installer {

using platform::Error;
using platform::Result;

// The folder INSTALLFOLDER names, normalised ("/" as "\", no "." or "..",
// no repeated or trailing separator): "C:\Apps\Quarvel GW". Refused, with
// the reason: a relative path (also "C:Apps" and "\Apps"), a network or
// device path ("\\server\share", "\\?\C:\..."), a drive root, the Windows
// folder `windowsFolder` or anything in it, a quote or a character no file
// name may hold, a name ending in a dot or a space (Windows drops those, so
// the folder made would not be the one named), a '%' (the service manager
// expands the service's path), and a name that is a device's.
[[nodiscard]] Result<std::wstring> normalisedInstallFolder(std::wstring_view folder, std::wstring_view windowsFolder);

// Whether a path element names a device, which Windows opens whatever
// folder it is in: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and COM or LPT with
// a superscript 1, 2 or 3), CONIN$ and CONOUT$, in any case, also with an
// extension ("COM1.txt") or spaces before it ("Naming Files, Paths, and
// Namespaces").
[[nodiscard]] bool isReservedDeviceName(std::wstring_view name);

// What GetDriveType says of the folder's drive.
enum class DriveType : std::uint8_t { fixed, removable, remote, optical, ramDisk, unknown, noRoot };

// Only a local fixed drive keeps the service's files for the next boot and
// under the machine's own permissions.
[[nodiscard]] Error checkInstallDrive(std::wstring_view folder, DriveType type);

// Whether two folders are the same one (Windows compares names without
// regard to case; both normalised).
[[nodiscard]] bool sameFolder(std::wstring_view a, std::wstring_view b);

// The parents of a normalised folder, nearest first, down to its drive's
// root: "C:\Apps\Q" gives "C:\Apps", "C:\".
[[nodiscard]] std::vector<std::wstring> parentFolders(std::wstring_view folder);

// The folders an install made for the install folder, as the registry
// keeps them for the uninstall: "FOLDER|PARENT|...", the install folder
// first, then each parent it made, nearest first.
[[nodiscard]] std::wstring joinCreatedFolders(const std::vector<std::wstring>& folders);
// And back, keeping the install folder and then only each next one that is
// the parent of the one before and not a drive's root: whatever the value
// holds, the uninstall removes (if empty) nothing but the install path.
[[nodiscard]] std::vector<std::wstring> createdFoldersOf(std::wstring_view text);

}  // namespace installer
