/*
 * Refuses an install folder by three lists of different reach: the Windows list bars a whole tree,
 * the second list the folder itself, and the profiles list the folder and its direct children. The
 * lists are tried in that order and the first match gives the error. Listed names are cleaned
 * before the comparison, while `folder` is compared as passed in.
 */
#include "installer/policy/shared_folders.h"

#include "installer/policy/install_folder.h"
#include "platform/core/utf.h"
#include "platform/core/windows_path.h"

namespace installer {

namespace {

Error refused(std::wstring_view folder, const std::string& why) {
    return Error::withMessage("INSTALLFOLDER=\"" + platform::utf16ToUtf8(folder) + "\": " + why);
}

// Whether `folder` is `shared` or a folder in it; a root ends in its
// separator.
bool within(std::wstring_view folder, std::wstring_view shared) {
    if (shared.empty() || shared == L".") return false;
    if (sameFolder(folder, shared)) return true;
    const bool sharedEndsInSeparator = shared.back() == L'\\';
    // With `C:\Windows` (length 10), `C:\Windows\Temp` has a separator at index 10 and is inside,
    // while `C:\WindowsOld` has a letter there and is not.
    const std::size_t length = shared.size();
    return folder.size() > length && sameFolder(folder.substr(0, length), shared) &&
           (sharedEndsInSeparator || folder[length] == L'\\');
}

std::wstring parentOf(std::wstring_view folder) {
    const auto parents = parentFolders(folder);
    return parents.empty() ? std::wstring() : parents.front();
}

}  // namespace

Error checkNotSharedFolder(std::wstring_view folder, const SharedFolders& shared) {
    for (const auto& windows : shared.windows) {
        if (within(folder, platform::cleanWindowsPath(windows))) {
            return refused(folder, "the Windows folder or a folder in it");
        }
    }
    for (const auto& themselves : shared.themselves) {
        if (sameFolder(folder, platform::cleanWindowsPath(themselves))) {
            return refused(folder,
                           "a folder Windows keeps for everyone; the package's permissions would replace its own: "
                           "give a folder of its own below it");
        }
    }
    for (const auto& profiles : shared.profiles) {
        const std::wstring clean = platform::cleanWindowsPath(profiles);
        // parentOf gives an empty string for a folder without parents, which an empty entry could
        // match.
        if (clean.empty() || clean == L".") continue;
        if (sameFolder(folder, clean) || sameFolder(parentOf(folder), clean)) {
            return refused(folder, "the users' profiles folder or a profile in it; give a folder of its own");
        }
    }
    return {};
}

}  // namespace installer
