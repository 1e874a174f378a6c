// What the system shows of the install path's elements, each read by
// itself and not through a link (installer/policy/path_elements.h decides
// on it), and of the folders Windows shares.
#pragma once

#include <optional>
#include <string>

#include "installer/policy/path_elements.h"
#include "platform/core/error.h"

namespace installer {

using platform::Result;

// nullopt when there is nothing by that name. Opened with
// FILE_FLAG_OPEN_REPARSE_POINT: a link is read as the link.
[[nodiscard]] Result<std::optional<ElementFacts>> observeElement(const std::wstring& path);

// Where a folder really is, following any link (GetFinalPathNameByHandleW,
// without "\\?\"); empty when there is no such folder.
[[nodiscard]] Result<std::wstring> finalPathOf(const std::wstring& folder);

// QueryDosDeviceW of the folder's drive letter ("C:"); empty if the
// letter names no device.
[[nodiscard]] Result<std::wstring> dosDeviceOf(const std::wstring& folder);

}  // namespace installer
