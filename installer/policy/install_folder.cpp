/*
 * Turns a folder as typed into one clean local path or a refusal, and holds the path helpers the
 * other install rules share. Normalising checks the raw text first, cleans it, then checks the
 * result name by name, since some faults can only be judged on the clean form. The parent list and
 * the list of created folders both run from the deepest folder up, and reading the latter back
 * depends on that order.
 */
#include "installer/policy/install_folder.h"

#include <algorithm>
#include <cwctype>

#include "platform/core/utf.h"
#include "platform/core/windows_path.h"

namespace installer {

using platform::utf16ToUtf8;

namespace {

Error refused(std::wstring_view folder, const std::string& why) {
    return Error::withMessage("INSTALLFOLDER=\"" + utf16ToUtf8(folder) + "\": " + why);
}

wchar_t folded(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

bool isDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A name may not hold these (nor control characters); ':' only after the
// drive letter.
bool forbiddenInName(wchar_t c) {
    return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

// A name's device part: before its first dot, without the spaces Windows
// drops before that dot ("NUL .txt" opens NUL).
std::wstring_view devicePart(std::wstring_view name) {
    // With no dot, find returns npos and substr keeps the whole name.
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
    return name;
}

bool endsNameBadly(std::wstring_view path) {
    // Index 3 is the first character after "C:\", so the path must already be in that form. In
    // "C:\Apps.\Q" the first name ends at 8 and the dot at 7 is found.
    std::size_t start = 3;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start && (path[end - 1] == L'.' || path[end - 1] == L' ')) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool isReservedDeviceName(std::wstring_view name) {
    const std::wstring_view base = devicePart(name);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (sameFolder(base, device)) return true;
    }
    // Numbered devices are exactly three letters and one digit: "com1.txt" is reduced to "com1"
    // and matches, while "COM10" has five characters and is an ordinary name.
    if (base.size() != 4) return false;
    const bool numbered = sameFolder(base.substr(0, 3), L"COM") || sameFolder(base.substr(0, 3), L"LPT");
    // 0-9 and the superscript digits 1, 2 and 3, which Windows takes as
    // digits here.
    const wchar_t digit = base[3];
    return numbered && ((digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3');
}

// Compares character by character, ignoring case only. Slashes, dots and trailing separators are
// not evened out, so callers clean both paths first.
bool sameFolder(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return folded(x) == folded(y); });
}

Result<std::wstring> normalisedInstallFolder(std::wstring_view folder, std::wstring_view windowsFolder) {
    if (folder.empty()) return refused(folder, "empty");
    if (folder.find(L'"') != std::wstring_view::npos) return refused(folder, "a path holds no quote");
    const bool separatorFirst = folder[0] == L'\\' || folder[0] == L'/';
    // Such a path would fail the next check as well; testing it first gives the user the real
    // reason. Either slash counts, in any mix.
    if (folder.size() >= 2 && separatorFirst && (folder[1] == L'\\' || folder[1] == L'/')) {
        return refused(folder, "a network or device path; give a folder on a local fixed drive");
    }
    if (folder.size() < 3 || !isDriveLetter(folder[0]) || folder[1] != L':' || (folder[2] != L'\\' && folder[2] != L'/')) {
        return refused(folder, "not a full path (such as C:\\Apps\\Quarvel)");
    }
    // Starts after the drive's colon, so any further colon is refused, as in "C:\a:b", which would
    // name a stream of a file.
    if (std::any_of(folder.begin() + 2, folder.end(), forbiddenInName)) {
        return refused(folder, "holds a character no folder name may hold");
    }
    // The service manager expands %NAME% in the service's binary path: the
    // folder the files went to would not be the one it runs them from.
    if (folder.find(L'%') != std::wstring_view::npos) {
        return refused(folder, "holds a %, which the service manager would expand in the service's path");
    }
    std::wstring clean = platform::cleanWindowsPath(folder);
    clean[0] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(clean[0])));
    // Tested after cleaning, so that longer spellings which reduce to the root are caught too. The
    // loops below rely on there being something after "C:\".
    if (clean.size() <= 3) return refused(folder, "a drive's root; give a folder of its own");
    if (endsNameBadly(clean)) return refused(folder, "a folder name ends in a dot or a space");
    // Every name on the way is checked, not just the last: "C:\NUL.d\Apps" is refused for its
    // first folder.
    for (std::size_t start = 3; start < clean.size();) {
        const std::size_t end = std::min(clean.find(L'\\', start), clean.size());
        const std::wstring_view name = std::wstring_view(clean).substr(start, end - start);
        if (isReservedDeviceName(name)) {
            std::string why(1, '"');
            why += utf16ToUtf8(name);
            why += "\" names a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9), not a folder";
            return refused(folder, why);
        }
        start = end + 1;
    }
    const std::wstring windows = platform::cleanWindowsPath(windowsFolder);
    // The separator test keeps mere prefixes apart: with "C:\Windows", the path "C:\Windows\Apps"
    // has a backslash at index 10 and is refused, but "C:\Windows.old" has a dot there and passes.
    // An empty or "." Windows folder skips the check.
    if (!windows.empty() && windows != L"." &&
        (sameFolder(clean, windows) ||
         (clean.size() > windows.size() && clean[windows.size()] == L'\\' &&
          sameFolder(std::wstring_view(clean).substr(0, windows.size()), windows)))) {
        return refused(folder, "the Windows folder or a folder in it");
    }
    return clean;
}

Error checkInstallDrive(std::wstring_view folder, DriveType type) {
    switch (type) {
        case DriveType::fixed: return {};
        case DriveType::remote: return refused(folder, "on a network drive; give a folder on a local fixed drive");
        case DriveType::removable:
        case DriveType::optical:
        case DriveType::ramDisk:
            return refused(folder, "not on a fixed drive (removable, optical or RAM disk)");
        case DriveType::unknown:
        // Both leave the switch for the refusal below it, so a drive that cannot be identified is
        // never accepted.
        case DriveType::noRoot: break;
    }
    return refused(folder, "on no drive this machine has");
}

std::vector<std::wstring> parentFolders(std::wstring_view folder) {
    std::vector<std::wstring> parents;
    std::wstring current(folder);
    while (current.size() > 3) {
        const std::size_t last = current.rfind(L'\\');
        if (last == std::wstring::npos) break;
        // Keeping at least two characters leaves "C:", which then gets its backslash back.
        // "C:\Apps\Quarvel" gives "C:\Apps" and then "C:\", whose length of 3 ends the loop.
        current.resize(std::max<std::size_t>(last, 2));
        if (current.size() == 2) current += L'\\';
        parents.push_back(current);
    }
    return parents;
}

std::wstring joinCreatedFolders(const std::vector<std::wstring>& folders) {
    std::wstring text;
    for (const auto& folder : folders) {
        // The bar cannot occur in a normalised folder, as it is forbidden in names, so the text
        // splits back without escaping.
        if (!text.empty()) text += L'|';
        text += folder;
    }
    return text;
}

// Reads the joined text back and stops at the first piece that does not fit, keeping those before
// it. Each folder must be the direct parent of the one before: "C:\A\B|C:\A|D:\X" gives the first
// two only. A drive's root, a relative path or a repeated folder also ends the list.
std::vector<std::wstring> createdFoldersOf(std::wstring_view text) {
    std::vector<std::wstring> folders;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(L'|', start), text.size());
        const std::wstring folder = platform::cleanWindowsPath(text.substr(start, end - start));
        start = end + 1;
        if (folder.size() <= 3 || folder[1] != L':' || folder[2] != L'\\') break;
        if (!folders.empty()) {
            const auto parents = parentFolders(folders.back());
            if (parents.empty() || !sameFolder(parents.front(), folder)) break;
        }
        folders.push_back(folder);
    }
    return folders;
}

}  // namespace installer
