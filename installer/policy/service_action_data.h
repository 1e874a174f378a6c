// What the installer hands the package's deferred custom actions: the
// service's name and one value, as "SERVICE|VALUE" in one string (a
// deferred action sees nothing but that string).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace installer {

using platform::Error;
using platform::Result;

struct ServiceActionData {
    std::wstring serviceName;
    std::wstring value;
};

// Splits `data` at the first '|'; fails if either part is empty.
[[nodiscard]] Result<ServiceActionData> parseServiceActionData(std::wstring_view data);

}  // namespace installer
