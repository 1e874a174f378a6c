#include "platform/core/windows_path.h"

#include <cstddef>
#include <vector>

namespace platform {

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isDriveLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Length of the part of `path` after position `from` up to the next
// separator.
std::size_t elementEnd(std::wstring_view path, std::size_t from) {
    while (from < path.size() && !isSeparator(path[from])) ++from;
    return from;
}

}  // namespace

std::wstring_view windowsVolume(std::wstring_view path) {
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == L':') return path.substr(0, 2);
    if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return {};
    // Device and long paths: \\?\ and \\.\ prefixes.
    if ((path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || isSeparator(path[3]))) {
        const std::size_t first = elementEnd(path, 4);
        const std::wstring_view element = path.size() > 4 ? path.substr(4, first - 4) : std::wstring_view{};
        const bool isUnc = element.size() == 3 && (element[0] == L'U' || element[0] == L'u') &&
                           (element[1] == L'N' || element[1] == L'n') && (element[2] == L'C' || element[2] == L'c');
        if (!isUnc) return path.substr(0, first);
        const std::size_t server = elementEnd(path, first + 1);
        if (server >= path.size()) return path;
        return path.substr(0, elementEnd(path, server + 1));
    }
    // UNC: \\server\share
    if (isSeparator(path[2])) return {};
    const std::size_t server = elementEnd(path, 2);
    if (server >= path.size()) return path;
    const std::size_t share = elementEnd(path, server + 1);
    if (share == server + 1) return {};
    return path.substr(0, share);
}

std::wstring cleanWindowsPath(std::wstring_view path) {
    std::wstring volume(windowsVolume(path));
    for (wchar_t& c : volume) {
        if (c == L'/') c = L'\\';
    }
    const std::wstring_view rest = path.substr(volume.size());
    const bool rooted = !rest.empty() && isSeparator(rest[0]);

    std::vector<std::wstring_view> elements;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (isSeparator(rest[i])) {
            ++i;
            continue;
        }
        const std::size_t end = elementEnd(rest, i);
        const std::wstring_view element = rest.substr(i, end - i);
        i = end;
        if (element == L".") continue;
        if (element == L"..") {
            if (!elements.empty() && elements.back() != L"..") {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
            }
            continue;
        }
        elements.push_back(element);
    }

    std::wstring out = volume;
    if (rooted) out.push_back(L'\\');
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (k > 0) out.push_back(L'\\');
        out.append(elements[k]);
    }
    if (out.empty()) return L".";
    if (out == volume && !volume.empty() && volume.size() == 2) out.push_back(L'.');
    return out;
}

std::wstring windowsDirectory(std::wstring_view path) {
    const std::size_t volumeLength = windowsVolume(path).size();
    std::size_t i = path.size();
    while (i > volumeLength && !isSeparator(path[i - 1])) --i;
    std::wstring_view dir = path.substr(0, i);
    // Drop the separator itself, but keep a root ("C:\" or "\").
    if (dir.size() > volumeLength + 1) dir.remove_suffix(1);
    return cleanWindowsPath(dir);
}

std::wstring joinWindowsPath(std::wstring_view directory, std::wstring_view name) {
    // No directory adds nothing, and "C:" names the drive's current
    // directory: a separator would turn either into a rooted path.
    const bool bareDrive = directory.size() == 2 && windowsVolume(directory).size() == 2;
    std::wstring joined(directory);
    if (!directory.empty() && !bareDrive) joined.push_back(L'\\');
    joined.append(name);
    return cleanWindowsPath(joined);
}

std::wstring windowsSibling(std::wstring_view path, std::wstring_view name) {
    return joinWindowsPath(windowsDirectory(path), name);
}

}  // namespace platform
