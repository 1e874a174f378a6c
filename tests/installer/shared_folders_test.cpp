/*
 * Checks which install folders checkNotSharedFolder refuses, and for what reason, against one
 * fixed set of three lists. An entry of the first list refuses itself and what lies below it, one
 * of the second only itself, and the third refuses the folders directly below its entry. Each row
 * pairs a folder with a piece of the expected message.
 */
#include "installer/policy/shared_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/utf.h"

namespace {

// As CheckInstall gathers them: each as named, and where it really is
// (the Windows folder under Wine's drive alias X:).
const installer::SharedFolders kShared{
    {L"C:\\windows\\", L"X:\\"},
    {L"C:\\Program Files\\", L"C:\\Program Files (x86)\\", L"C:\\ProgramData\\", L"C:\\users", L"C:\\Program Files\\Common Files\\"},
    {L"C:\\users\\"},
};

struct SharedCase {
    const char* name;
    std::wstring folder;
    const char* why;  // empty: accepted
};

TEST(SharedFolders, RefusesWindowsSharedFoldersButNotFoldersBelowThem) {
    // C:\Users\bob is one level below the profiles folder and refused, C:\Users\bob\Quarvel is two
    // below and accepted. C:\WindowsApps begins like C:\Windows but is no part of it, so a match
    // has to end at a separator. C:\Users stands in two lists, and the reason expected is that of
    // the second.
    const SharedCase cases[] = {
        {"below program files", L"C:\\Program Files\\Quarvel", ""},
        {"below program files x86", L"C:\\Program Files (x86)\\Quarvel", ""},
        {"below programdata", L"C:\\ProgramData\\Quarvel", ""},
        {"a folder of its own", L"C:\\Apps\\Quarvel GW", ""},
        {"beside the windows folder", L"C:\\WindowsApps\\Q", ""},
        {"below a profile", L"C:\\Users\\bob\\Quarvel", ""},
        {"program files", L"C:\\Program Files", "keeps for everyone"},
        {"program files in other letters", L"c:\\PROGRAM FILES", "keeps for everyone"},
        {"program files x86", L"C:\\Program Files (x86)", "keeps for everyone"},
        {"programdata", L"C:\\ProgramData", "keeps for everyone"},
        {"common files", L"C:\\Program Files\\Common Files", "keeps for everyone"},
        {"users", L"C:\\Users", "keeps for everyone"},
        {"a profile", L"C:\\Users\\bob", "profiles folder or a profile"},
        {"public", L"C:\\Users\\Public", "profiles folder or a profile"},
        {"windows", L"C:\\Windows", "the Windows folder"},
        {"in windows", L"C:\\Windows\\System32\\Q", "the Windows folder"},
        // The Windows folder through a drive letter that stands for it.
        {"windows by its alias", L"X:\\", "the Windows folder"},
        {"in windows by its alias", L"X:\\Quarvel", "the Windows folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = installer::checkNotSharedFolder(c.folder, kShared);
        if (*c.why == '\0') {
            EXPECT_FALSE(refusal) << refusal.message();
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal.message().find(c.why), std::string::npos) << refusal.message();
        EXPECT_EQ(refusal.message().rfind("INSTALLFOLDER=\"" + platform::utf16ToUtf8(c.folder) + "\"", 0), 0u);
    }
}

TEST(SharedFolders, UnknownFoldersRefuseNothing) {
    // An empty entry must count as unknown: taken as a prefix, it would match every folder and no
    // install could go on.
    const installer::SharedFolders none{{L"", L"."}, {L""}, {L""}};
    EXPECT_FALSE(installer::checkNotSharedFolder(L"C:\\Apps\\Q", none));
}

}  // namespace
