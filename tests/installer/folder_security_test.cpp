/*
 * Checks which owners and access entries checkFolderSecurity accepts on a folder of the install
 * path. Each case starts from one common access list, usually adds a single entry to it, and
 * states the folder's role, because the same entry can be fine on one role and refused on another.
 * The loop at the end runs every case and also checks how a refusal's message begins.
 */
#include "installer/policy/folder_security.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using installer::AccessEntry;
using installer::FolderRole;
using installer::FolderSecurity;
using installer::Trustee;

constexpr std::uint32_t kFullControl = 0x001F01FF;
// Contains 0x0004 (kAddSubdirectory) but neither 0x0040 (kDeleteChild) nor the kWriteDac and
// kWriteOwner bits. That difference matters on a drive root, where this mask is accepted while
// kGenericAll is refused.
constexpr std::uint32_t kModify = 0x001301BF;
constexpr std::uint32_t kReadExecute = 0x001200A9;
constexpr std::uint32_t kAddSubdirectory = 0x0004;
constexpr std::uint32_t kDeleteChild = 0x0040;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kWriteOwner = 0x00080000;
// The two generic masks share no bit with the specific rights above, so a check that tested only
// those bits would let them through. They have cases of their own for that reason.
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericAll = 0x10000000;

// What Program Files has: the machine's accounts in full, users read.
std::vector<AccessEntry> programFilesEntries() {
    // The first field is true for an allowing entry and false for a denying one. The fourth marks
    // an entry that applies only below the folder, as the creatorOwner one does here. A fifth,
    // given in one case only, marks an entry inherited from the parent folder. This list must be
    // acceptable by itself, or the cases that add one entry to it would not show what that entry
    // does.
    return {{true, Trustee::trustedInstaller, kFullControl, false},
            {true, Trustee::system, kFullControl, false},
            {true, Trustee::administrators, kFullControl, false},
            {true, Trustee::other, kReadExecute, false},
            {true, Trustee::creatorOwner, kFullControl, true}};
}

// The folder holds its path, its owner, whether it has an access list, and the entries of that
// list. The case without a list sets the flag to false, which is distinct from having a list with
// no entries.
struct SecurityCase {
    const char* name;
    FolderSecurity folder;
    FolderRole role;
    bool accepted;
};

// Takes the list by value, so the shared base stays as it is and each case differs from it by
// exactly one entry.
std::vector<AccessEntry> plus(std::vector<AccessEntry> entries, AccessEntry more) {
    entries.push_back(more);
    return entries;
}

// Strictness falls from the install folder to its parents to the drive root. For other users,
// kAddSubdirectory is refused on the install folder but accepted on a parent and a root; kModify
// is refused on the first two and accepted on a root. An owner of the kind "other" is refused in
// all three roles. Entries that deny, or that apply only below the folder, do not count against
// it.
TEST(FolderSecurity, OnlyTheMachinesAccountsOwnOrChangeTheInstallPath) {
    const auto base = programFilesEntries();
    const SecurityCase cases[] = {
        {"program files like, above it", {L"C:\\Q", Trustee::trustedInstaller, true, base}, FolderRole::parent, true},
        // Windows' own shared folders, as the install folder itself: the
        // package's list would replace theirs.
        {"owned by trustedinstaller", {L"C:\\Q", Trustee::trustedInstaller, true, base}, FolderRole::installFolder, false},
        {"shared with app packages",
         {L"C:\\Q", Trustee::system, true, plus(base, {true, Trustee::allApplicationPackages, kReadExecute, false})},
         FolderRole::installFolder, false},
        // A folder an administrator made in Program Files inherits the app
        // packages' entry: it is no shared one.
        {"app packages inherited",
         {L"C:\\Q", Trustee::administrators, true,
          plus(base, {true, Trustee::allApplicationPackages, kReadExecute, false, true})},
         FolderRole::installFolder, true},
        {"app packages on a parent",
         {L"C:\\Apps", Trustee::system, true, plus(base, {true, Trustee::allApplicationPackages, kReadExecute, false})},
         FolderRole::parent, true},
        {"owned by system", {L"C:\\Q", Trustee::system, true, base}, FolderRole::installFolder, true},
        {"owned by administrators", {L"C:\\Q", Trustee::administrators, true, base}, FolderRole::parent, true},
        {"owned by a user", {L"C:\\Q", Trustee::other, true, base}, FolderRole::installFolder, false},
        {"parent owned by a user", {L"C:\\Apps", Trustee::other, true, base}, FolderRole::parent, false},
        {"root owned by a user", {L"D:\\", Trustee::other, true, base}, FolderRole::driveRoot, false},
        {"no access list", {L"C:\\Q", Trustee::system, false, {}}, FolderRole::installFolder, false},
        {"users modify", {L"D:\\Q", Trustee::administrators, true, plus(base, {true, Trustee::other, kModify, false})},
         FolderRole::installFolder, false},
        {"users may add a folder in it",
         {L"C:\\Q", Trustee::system, true, plus(base, {true, Trustee::other, kAddSubdirectory, false})},
         FolderRole::installFolder, false},
        {"generic write", {L"C:\\Q", Trustee::system, true, plus(base, {true, Trustee::other, kGenericWrite, false})},
         FolderRole::installFolder, false},
        {"write dac", {L"C:\\Q", Trustee::system, true, plus(base, {true, Trustee::other, kWriteDac, false})},
         FolderRole::installFolder, false},
        {"write owner on a parent",
         {L"C:\\Apps", Trustee::system, true, plus(base, {true, Trustee::other, kWriteOwner, false})},
         FolderRole::parent, false},
        {"generic all on a root", {L"C:\\", Trustee::system, true, plus(base, {true, Trustee::other, kGenericAll, false})},
         FolderRole::driveRoot, false},
        {"delete child on a parent",
         {L"C:\\Apps", Trustee::system, true, plus(base, {true, Trustee::other, kDeleteChild, false})},
         FolderRole::parent, false},
        // A data volume's folder: Authenticated Users modify, and so may
        // rename it and what it holds.
        {"parent users modify", {L"D:\\Apps", Trustee::administrators, true, plus(base, {true, Trustee::other, kModify, false})},
         FolderRole::parent, false},
        // A data volume's root gives them the same, which deletes nothing a
        // root holds that they did not make.
        {"root users modify", {L"D:\\", Trustee::administrators, true, plus(base, {true, Trustee::other, kModify, false})},
         FolderRole::driveRoot, true},
        // C:\ lets Authenticated Users make folders in it.
        {"system drive root", {L"C:\\", Trustee::trustedInstaller, true, plus(base, {true, Trustee::other, kAddSubdirectory, false})},
         FolderRole::driveRoot, true},
        {"parent users add folders",
         {L"C:\\Apps", Trustee::system, true, plus(base, {true, Trustee::other, kAddSubdirectory, false})},
         FolderRole::parent, true},
        {"users modify below only", {L"C:\\Q", Trustee::system, true, plus(base, {true, Trustee::other, kModify, true})},
         FolderRole::installFolder, true},
        {"denied users", {L"C:\\Q", Trustee::system, true, plus(base, {false, Trustee::other, kFullControl, false})},
         FolderRole::installFolder, true},
        {"owner rights write", {L"C:\\Q", Trustee::system, true, plus(base, {true, Trustee::ownerRights, kModify, false})},
         FolderRole::installFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result converts to true when the folder is refused, hence the negation in the
        // comparison with accepted.
        const auto refusal = installer::checkFolderSecurity(c.folder, c.role);
        EXPECT_EQ(!refusal, c.accepted) << refusal.message();
        if (refusal) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test: the message has to open with the property's name and a quoted value.
            EXPECT_EQ(refusal.message().rfind("INSTALLFOLDER: \"", 0), 0u) << refusal.message();
        }
    }
}

}  // namespace
