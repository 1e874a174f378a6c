#include "platform/core/service_binary_path.h"

#include "platform/core/utf.h"

namespace platform {

Result<ServicePathRequest> parseServicePathRequest(std::wstring_view data) {
    const auto bar = data.find(L'|');
    if (bar == std::wstring_view::npos || bar == 0 || bar + 1 == data.size()) {
        return Error::withMessage("expected SERVICE|PROGRAM, got \"" + utf16ToUtf8(data) + "\"");
    }
    return ServicePathRequest{std::wstring(data.substr(0, bar)), std::wstring(data.substr(bar + 1))};
}

Result<std::wstring> quotedServiceBinaryPath(std::wstring_view program) {
    if (program.empty()) return Error::withMessage("empty program path");
    if (program.find(L'"') != std::wstring_view::npos) {
        return Error::withMessage("program path holds a quote: " + utf16ToUtf8(program));
    }
    return L"\"" + std::wstring(program) + L"\"";
}

}  // namespace platform
