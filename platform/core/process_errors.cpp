#include "platform/core/process_errors.h"

#include <cstdio>

namespace platform {

std::string exitStatusText(std::uint32_t status) {
    char digits[16];
    if (status < 65536) {
        std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(status));
    } else {
        std::snprintf(digits, sizeof digits, "0x%lx", static_cast<unsigned long>(status));
    }
    return std::string("exit status ") + digits;
}

Error exitStatusError(std::uint32_t status) {
    if (status == 0) return {};
    return Error::withMessage(exitStatusText(status), ErrorCode::exitStatus(status));
}

std::string quotedText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

Error executableNotFoundError(std::string_view path) {
    return Error::withMessage("exec: " + quotedText(path) + ": file does not exist");
}

Error processCreationError(std::string_view path, const Error& cause) {
    return Error::withMessage("fork/exec " + std::string(path) + ": " + cause.message(), cause.code());
}

}  // namespace platform
