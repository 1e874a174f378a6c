// The removal of folders the package made, shared by the uninstall and the
// rollback of a failed install.
#pragma once

#include <string>
#include <vector>

#include "platform/win/windows_support.h"

#include <msiquery.h>

namespace installer {

// Removes each of `deepestFirst` that is empty, logging each under
// `action`. The first one that stays (someone keeps something there, or it
// is in use) ends the removal: the folders above it stay with it. Folders
// already gone are passed over.
void removeEmptyFolders(MSIHANDLE install, const char* action, const std::vector<std::wstring>& deepestFirst);

}  // namespace installer
