// An existing folder's owner and access list, as the rule in
// installer/policy/folder_security.h takes them.
#pragma once

#include <optional>
#include <string>

#include "installer/policy/folder_security.h"
#include "platform/core/error.h"

namespace installer {

using platform::Result;

// nullopt when there is no such folder (nor anything else by that name).
[[nodiscard]] Result<std::optional<FolderSecurity>> readFolderSecurity(const std::wstring& folder);

}  // namespace installer
