// The test programs' reading of their own environment variables.
#pragma once

#include <optional>
#include <string>

namespace qvl_test {

// The variable's value in UTF-8; nullopt when it is not set (an empty value
// is set).
[[nodiscard]] std::optional<std::string> environmentVariable(const wchar_t* name);

}  // namespace qvl_test
