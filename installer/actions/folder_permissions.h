// The permissions the package gives the folders it makes, as security
// descriptors in SDDL. The install folder's is also the package's
// MsiLockPermissionsEx row (make-package.sh): owned by SYSTEM, its own
// list, SYSTEM and administrators full control, users read and execute,
// OWNER RIGHTS read and execute. The folders made above it get the same
// but OWNER RIGHTS (nothing is installed in them).
#pragma once

namespace installer {

constexpr const wchar_t* kInstallFolderSecurity =
    L"O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;OW)";
constexpr const wchar_t* kMadeFolderSecurity = L"O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

}  // namespace installer
