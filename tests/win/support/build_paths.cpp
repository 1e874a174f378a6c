/*
 * Turns the build's slash-separated paths into Windows paths and finds fixture programs under the
 * build's fixture directory.
 */
#include "tests/win/support/build_paths.h"

#include <algorithm>

#include "platform/core/utf.h"

namespace qvl_test {

// "/build/x" becomes "Z:\build\x"; without a leading slash no drive is added.
std::wstring windowsPath(std::string_view buildPath) {
    std::wstring path = platform::utf8ToUtf16(buildPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // Wine maps the unix root to drive Z:.
    if (!buildPath.empty() && buildPath.front() == '/') path = L"Z:" + path;
    return path;
}

std::wstring fixturePath(std::wstring_view exeName) {
    return windowsPath(QVL_FIXTURE_DIR) + L"\\" + std::wstring(exeName);
}

}  // namespace qvl_test
