/*
 * Cuts the one string a deferred action receives into service name and value.
 */
#include "installer/policy/service_action_data.h"

#include "platform/core/utf.h"

namespace installer {

using platform::utf16ToUtf8;

Result<ServiceActionData> parseServiceActionData(std::wstring_view data) {
    const auto bar = data.find(L'|');
    // Only the first bar divides: "S|a|b" gives "S" and "a|b".
    if (bar == std::wstring_view::npos || bar == 0 || bar + 1 == data.size()) {
        return Error::withMessage("expected SERVICE|VALUE, got \"" + utf16ToUtf8(data) + "\"");
    }
    return ServiceActionData{std::wstring(data.substr(0, bar)), std::wstring(data.substr(bar + 1))};
}

}  // namespace installer
