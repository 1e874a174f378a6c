// What the package's custom actions share: the installer's handles, its
// properties and its log.
#pragma once

#include <string>

#include "platform/win/windows_support.h"

#include <msiquery.h>

#include "platform/core/error.h"
#include "platform/win/unique_handle.h"

namespace qvl_msi {

struct MsiHandleTraits {
    using Handle = MSIHANDLE;
    static Handle invalid() noexcept { return 0; }
    static bool isValid(Handle h) noexcept { return h != 0; }
    static void close(Handle h) noexcept { ::MsiCloseHandle(h); }
};
using UniqueMsiHandle = platform::win::UniqueHandle<MsiHandleTraits>;

// A message to the installer, of `type`: logged only (INSTALLMESSAGE_INFO)
// or, as an error, shown too where there is a user interface.
void post(MSIHANDLE install, INSTALLMESSAGE type, const std::wstring& text);

// One line in the installation log (msiexec /l*v), after "ACTION: ".
void logLine(MSIHANDLE install, const char* action, const std::string& text);

// Says why the install stops: "ACTION: refused: TEXT" in the log (every
// refusal alike, for an administrator to search for) and, with a user
// interface, TEXT in a message box.
void refuse(MSIHANDLE install, const char* action, const std::string& text);

// A property's value; empty when it is not set. A deferred action sees only
// CustomActionData.
[[nodiscard]] platform::Result<std::wstring> property(MSIHANDLE install, const wchar_t* name);
[[nodiscard]] platform::Error setProperty(MSIHANDLE install, const wchar_t* name, const std::wstring& value);

}  // namespace qvl_msi
