/*
 * Puts the quotes around a service's program path.
 */
#include "installer/policy/service_binary_path.h"

#include "platform/core/utf.h"

namespace installer {

using platform::utf16ToUtf8;

Result<std::wstring> quotedServiceBinaryPath(std::wstring_view program) {
    if (program.empty()) return Error::withMessage("empty program path");
    // A quote inside would end the quoted part early and turn the rest into arguments.
    if (program.find(L'"') != std::wstring_view::npos) {
        return Error::withMessage("program path holds a quote: " + utf16ToUtf8(program));
    }
    return L"\"" + std::wstring(program) + L"\"";
}

}  // namespace installer
