#include "platform/core/service_detection.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace {

wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The name compared against is plain ASCII, so folding ASCII letters is
// enough: any other letter makes the names differ either way.
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace

bool isServiceManagerParent(const ProcessSnapshot& snapshot, bool requireSessionZero) {
    const auto parent = std::find_if(snapshot.processes.begin(), snapshot.processes.end(),
                                     [&](const ProcessEntry& p) { return p.pid == snapshot.parentPid; });
    if (parent == snapshot.processes.end()) return false;
    if (!equalsIgnoringAsciiCase(parent->imageName, L"services.exe")) return false;
    return !requireSessionZero || parent->sessionId == 0;
}

}  // namespace platform
