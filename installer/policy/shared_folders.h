// The folders Windows keeps for everyone, which the package must not take
// as its install folder: its permissions would replace theirs (dropping
// TrustedInstaller's and ALL APPLICATION PACKAGES' entries, and changing
// every child that inherits), and the uninstall would not give them back.
// A folder below one of them is fine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace installer {

using platform::Error;

struct SharedFolders {
    // The Windows folder: neither it nor anything in it.
    std::vector<std::wstring> windows;
    // Program Files, Program Files (x86), ProgramData, Users and the like:
    // not as the install folder itself.
    std::vector<std::wstring> themselves;
    // The folder of the users' profiles (Users): nor any folder directly in
    // it (a profile, Public, Default).
    std::vector<std::wstring> profiles;
};

// Each list may hold a folder under more than one name (as named, and
// where it really is): the install folder is compared, as named and
// where it really is, with all of them. Names are normalised and compared
// without regard to case.
[[nodiscard]] Error checkNotSharedFolder(std::wstring_view folder, const SharedFolders& shared);

}  // namespace installer
