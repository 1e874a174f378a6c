/*
 * Judges facts about a path that others have read from the system, and hands back either an empty
 * Error or a refusal that quotes the path. Paths are handled as lists from the drive's root down,
 * and a FolderPlan's count refers to positions in such a list: parseFolderPlan bounds the count by
 * it and absentAtCheck starts from it. The plan crosses from the check to the making step as text,
 * so joinFolderPlan and parseFolderPlan must agree on its form.
 */
#include "installer/policy/path_elements.h"

#include <charconv>

#include "installer/policy/install_folder.h"
#include "platform/core/utf.h"

namespace installer {

using platform::utf16ToUtf8;

namespace {

Error refused(std::wstring_view path, const std::string& why) {
    return Error::withMessage("INSTALLFOLDER: \"" + utf16ToUtf8(path) + "\" " + why);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && sameFolder(text.substr(0, prefix.size()), prefix);
}

// "\\?\C:\x" as "C:\x"; a root keeps its separator, a folder has none
// at its end.
std::wstring withoutPrefix(std::wstring_view path) {
    // The prefix is four characters long. A "\\?\UNC\" path keeps it, because without it the rest
    // would begin with "UNC\" and name no share.
    if (startsWith(path, L"\\\\?\\") && !startsWith(path, L"\\\\?\\UNC\\")) path.remove_prefix(4);
    std::wstring clean(path);
    while (clean.size() > 3 && clean.back() == L'\\') clean.pop_back();
    return clean;
}

}  // namespace

std::vector<std::wstring> pathElements(std::wstring_view folder) {
    std::vector<std::wstring> elements{std::wstring(folder)};
    // parentFolders gives the nearest parent first, so putting each in front of the last ends with
    // the root: "C:\Apps\Q", then "C:\Apps" before it, then "C:\" before both.
    for (auto& parent : parentFolders(folder)) elements.insert(elements.begin(), std::move(parent));
    return elements;
}

Error checkPathElement(const ElementFacts& element) {
    // "C:\" has three characters and any folder below it has more.
    const bool root = element.path.size() <= 3;
    if (!root) {
        if (element.device) return refused(element.path, "is a device, not a folder");
        // Asked before the directory test, so that a symbolic link to a file is reported as a link
        // and not as a file.
        if (element.reparsePoint) {
            return refused(element.path,
                           "is a link (a junction, symbolic link or mount point), which leads elsewhere and can be "
                           "re-pointed; give the folder's own path");
        }
        if (!element.directory) return refused(element.path, "is a file, not a folder");
    }
    const std::wstring real = withoutPrefix(element.finalPath);
    if (!real.empty() && !sameFolder(real, element.path)) {
        return refused(element.path, "leads to \"" + utf16ToUtf8(real) +
                                         "\" (a link, or a drive letter that stands for a folder); give the "
                                         "folder's own path");
    }
    return {};
}

Error checkDriveDevice(std::wstring_view folder, std::wstring_view dosDevice) {
    std::wstring_view target;
    if (startsWith(dosDevice, L"\\??\\") || startsWith(dosDevice, L"\\DosDevices\\")) {
        target = dosDevice.substr(dosDevice.find(L'\\', 1) + 1);
    } else if (startsWith(dosDevice, L"\\Device\\")) {
        // A raw target (DefineDosDevice with DDD_RAW_TARGET_PATH): a folder
        // on a volume, "\Device\HarddiskVolume3\Windows".
        const std::size_t folderStart = dosDevice.find(L'\\', 8);
        // "\Device\" fills positions 0 to 7, so the search from 8 finds the separator after the
        // volume's name. "\Device\HarddiskVolume3" has none and is a real drive; with a lone
        // separator at its end it still names no folder.
        if (folderStart != std::wstring_view::npos && folderStart + 1 < dosDevice.size()) target = dosDevice;
    }
    if (target.empty()) return {};
    return refused(folder, "is on a drive letter that stands for the folder \"" + utf16ToUtf8(target) +
                               "\" (subst); give that folder's own path");
}

std::wstring joinFolderPlan(const FolderPlan& plan) { return std::to_wstring(plan.existing) + L"|" + plan.folder; }

Result<FolderPlan> parseFolderPlan(std::wstring_view text) {
    const std::string narrow = utf16ToUtf8(text);
    const auto bar = narrow.find('|');
    FolderPlan plan;
    if (bar == std::string::npos || bar == 0) {
        return Error::withMessage("expected EXISTING|FOLDER, got \"" + narrow + "\"");
    }
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + bar, plan.existing);
    // The number must reach exactly to the bar: "2x|C:\Apps" stops early, and a count too large
    // for its type gives an error code.
    if (error != std::errc() || end != narrow.data() + bar) {
        return Error::withMessage("expected EXISTING|FOLDER, got \"" + narrow + "\"");
    }
    // Cut from the wide text, so the folder does not go through UTF-8 and back.
    plan.folder = std::wstring(text.substr(text.find(L'|') + 1));
    const auto elements = pathElements(plan.folder);
    // The elements include the root, which the count leaves out. "C:\Apps\Q" has three, so 2 is
    // the largest count accepted and 3 is refused.
    if (plan.folder.size() <= 3 || plan.folder[1] != L':' || plan.existing + 1 > elements.size()) {
        return Error::withMessage("expected EXISTING|FOLDER, got \"" + narrow + "\"");
    }
    return plan;
}

std::vector<std::wstring> absentAtCheck(const FolderPlan& plan) {
    const auto elements = pathElements(plan.folder);
    std::vector<std::wstring> absent;
    // The extra 1 steps over the root. With "1|C:\Apps\Q" the loop takes only "C:\Apps\Q"; with 0
    // it takes that and then "C:\Apps", as a folder must be empty of its subfolders before it can
    // be removed.
    for (std::size_t i = elements.size(); i > plan.existing + 1; --i) absent.push_back(elements[i - 1]);
    return absent;
}

Error checkElementAtCreation(std::wstring_view path, bool existedAtCheck, bool existsNow) {
    if (existedAtCheck || !existsNow) return {};
    return refused(path, "appeared after the install checked the folder: made by someone else while it ran; "
                         "nothing was installed (remove it, or see who made it, and install again)");
}

}  // namespace installer
