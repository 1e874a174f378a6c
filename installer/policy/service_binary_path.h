// The binary path a service is installed with: the program's full path,
// quoted, so the service manager cannot read a space in it as the end of the
// program name (with "C:\Program Files\..." unquoted, C:\Program.exe would
// run first on a machine that has one).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace installer {

using platform::Error;
using platform::Result;

// `program` enclosed in double quotes. A Windows file name cannot hold a
// quote, and without one no escaping is needed: the service manager takes
// the text between the quotes as the program (CreateService's
// lpBinaryPathName: a path with a space must be quoted). Fails on an empty
// program or one holding a quote, which no installed file can have.
[[nodiscard]] Result<std::wstring> quotedServiceBinaryPath(std::wstring_view program);

}  // namespace installer
