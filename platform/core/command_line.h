// Builds a Windows command line that the system's parser
// (CommandLineToArgvW, the C runtime) splits back into the same arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument: unchanged unless it is empty (""), holds a space or tab
// (then enclosed in double quotes) or a double quote (each preceded by a
// backslash, with the backslashes right before it doubled; in an enclosed
// argument the backslashes at its end are doubled as well).
[[nodiscard]] std::wstring quoteArgument(std::wstring_view argument);

// The arguments quoted and joined by one space.
[[nodiscard]] std::wstring buildCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace platform
