/*
 * Tests the path rules for the install folder: turning what was given into one normal form or
 * refusing it, the drive types accepted, comparing folders and listing parents, the stored list of
 * created folders, and reserved device names. These are string and enum checks, so the drives and
 * folders named need not exist. Most are tables run in a loop, with each failure traced to its
 * case.
 */
#include "installer/policy/install_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/utf.h"

namespace {

// The tables give it in other letter case too, so the comparison must ignore case. It must also
// stop at a separator: C:\WindowsApps\Q is accepted though it begins with the same characters.
const std::wstring kWindows = L"C:\\Windows";

struct FolderCase {
    const char* name;
    std::wstring given;
    std::wstring normalised;  // empty: refused
    const char* why = "";     // part of the refusal's text
};

// The rules must judge the path after dot segments are resolved: C:\Apps\..\Windows\Q counts as
// inside Windows and C:\Apps\.. as a drive root. Normalising also turns slashes round, joins
// repeated separators, drops a trailing one and capitalises the drive letter, so c:/Apps//Quarvel
// becomes C:\Apps\Quarvel.
TEST(InstallFolder, NormalisesAFullLocalPathAndRefusesTheRest) {
    const FolderCase cases[] = {
        {"plain", L"C:\\Apps\\Quarvel GW", L"C:\\Apps\\Quarvel GW"},
        {"trailing separator", L"C:\\Apps\\Quarvel\\", L"C:\\Apps\\Quarvel"},
        {"slashes and repeats", L"c:/Apps//Quarvel", L"C:\\Apps\\Quarvel"},
        {"dot dot", L"C:\\Apps\\x\\..\\.\\Quarvel", L"C:\\Apps\\Quarvel"},
        {"windows-like name beside it", L"C:\\WindowsApps\\Q", L"C:\\WindowsApps\\Q"},
        {"relative", L"Apps\\Q", L"", "not a full path"},
        {"drive relative", L"C:Apps\\Q", L"", "not a full path"},
        {"root relative", L"\\Apps\\Q", L"", "not a full path"},
        {"empty", L"", L"", "empty"},
        {"drive root", L"C:\\", L"", "drive's root"},
        {"drive root by dot dot", L"C:\\Apps\\..", L"", "drive's root"},
        {"unc", L"\\\\server\\share\\Q", L"", "network or device path"},
        {"unc with slashes", L"//server/share/Q", L"", "network or device path"},
        {"long path prefix", L"\\\\?\\C:\\Apps\\Q", L"", "network or device path"},
        {"device", L"\\\\.\\C:\\Apps\\Q", L"", "network or device path"},
        {"windows folder", L"C:\\WINDOWS", L"", "Windows folder"},
        {"under the windows folder", L"c:\\windows\\System32\\Q", L"", "Windows folder"},
        {"into windows by dot dot", L"C:\\Apps\\..\\Windows\\Q", L"", "Windows folder"},
        {"quote", L"C:\\Apps\\Q\" x", L"", "quote"},
        {"stream colon", L"C:\\Apps\\Q:stream", L"", "no folder name may hold"},
        {"wildcard", L"C:\\Apps\\Q*", L"", "no folder name may hold"},
        {"trailing dot", L"C:\\Apps.\\Q", L"", "ends in a dot or a space"},
        {"trailing space", L"C:\\Apps\\Q ", L"", "ends in a dot or a space"},
        // The service manager expands the service's path.
        {"percent", L"C:\\%PROCESSOR_ARCHITECTURE%\\Q", L"", "holds a %"},
        {"lone percent", L"C:\\Apps\\100%", L"", "holds a %"},
        {"device as the folder", L"C:\\CON", L"", "\"CON\" names a device"},
        {"device in the path", L"C:\\Apps\\nul\\Q", L"", "\"nul\" names a device"},
        {"device with an extension", L"C:\\Apps\\COM1.txt", L"", "names a device"},
        {"device in another case", L"C:\\lpt9\\Q", L"", "names a device"},
        {"device name beside a folder name", L"C:\\Apps\\CONSOLE\\COM10\\NULL", L"C:\\Apps\\CONSOLE\\COM10\\NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = installer::normalisedInstallFolder(c.given, kWindows);
        if (c.normalised.empty()) {
            ASSERT_FALSE(folder.ok()) << platform::utf16ToUtf8(folder.value());
            EXPECT_NE(folder.error().message().find(c.why), std::string::npos) << folder.error().message();
            // Unlike the reason, which may stand anywhere in the message, the property has to come
            // first.
            EXPECT_EQ(folder.error().message().rfind("INSTALLFOLDER=\"", 0), 0u) << "names the property";
        } else {
            ASSERT_TRUE(folder.ok()) << folder.error().message();
            EXPECT_EQ(folder.value(), c.normalised);
        }
    }
}

TEST(InstallFolder, TakesOnlyALocalFixedDrive) {
    using installer::DriveType;
    // A true result means refusal, so false is the accepted outcome here; the loop below expects
    // true for the other drive types.
    EXPECT_FALSE(installer::checkInstallDrive(L"C:\\Q", DriveType::fixed));
    for (const DriveType type : {DriveType::removable, DriveType::remote, DriveType::optical, DriveType::ramDisk,
                                 DriveType::unknown, DriveType::noRoot}) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_TRUE(installer::checkInstallDrive(L"Z:\\Q", type));
    }
}

TEST(InstallFolder, ComparesWithoutCaseAndListsParentsDownToTheRoot) {
    EXPECT_TRUE(installer::sameFolder(L"C:\\Apps\\Keep", L"c:\\APPS\\keep"));
    // The second path merely extends the first one's last name, so a prefix comparison would
    // wrongly call them the same.
    EXPECT_FALSE(installer::sameFolder(L"C:\\Apps\\Keep", L"C:\\Apps\\Keep2"));
    // Nearest parent first, without the folder itself, and ending with the root, which keeps its
    // separator.
    EXPECT_EQ(installer::parentFolders(L"C:\\Apps\\Quarvel GW\\x"),
              (std::vector<std::wstring>{L"C:\\Apps\\Quarvel GW", L"C:\\Apps", L"C:\\"}));
    EXPECT_EQ(installer::parentFolders(L"D:\\Q"), (std::vector<std::wstring>{L"D:\\"}));
}

// What the uninstall removes is only ever the install folder and its
// parents, whatever the registry value says.
TEST(InstallFolder, CreatedFoldersAreTheInstallPathOnly) {
    using Folders = std::vector<std::wstring>;
    // The bar can separate the folders because no Windows folder name may contain it.
    EXPECT_EQ(installer::joinCreatedFolders({L"C:\\Apps\\Keep", L"C:\\Apps"}), L"C:\\Apps\\Keep|C:\\Apps");
    // Reading stops at the first entry that is not the direct parent of the one before. In
    // C:\Apps\Keep|C:\Windows|C:\Apps the second entry ends the list, so C:\Apps is dropped as
    // well, although it is a real parent. A root is never returned, and a relative first entry
    // gives an empty list.
    const struct {
        const char* name;
        std::wstring text;
        Folders folders;
    } cases[] = {
        {"folder and parent", L"C:\\Apps\\Keep|C:\\Apps", {L"C:\\Apps\\Keep", L"C:\\Apps"}},
        {"folder alone", L"C:\\Apps\\Keep", {L"C:\\Apps\\Keep"}},
        {"a root ends it", L"C:\\Apps|C:\\", {L"C:\\Apps"}},
        {"not a parent ends it", L"C:\\Apps\\Keep|C:\\Windows|C:\\Apps", {L"C:\\Apps\\Keep"}},
        {"skipping a level ends it", L"C:\\A\\B\\C|C:\\A", {L"C:\\A\\B\\C"}},
        {"relative", L"Apps\\Keep|Apps", {}},
        {"empty", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installer::createdFoldersOf(c.text), c.folders);
    }
}

// What Windows opens as a device in any folder, and what it does not.
TEST(InstallFolder, KnowsTheReservedDeviceNames) {
    // What counts is the part before the first dot, without its trailing spaces: "nul .txt" leaves
    // "nul" and is reserved. COM and LPT need exactly one digit after them, and superscript digits
    // count, so COM1 is reserved while COM and COM10 are not.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"CON", true},      {L"con", true},       {L"PRN", true},      {L"AUX", true},
        {L"NUL", true},      {L"NUL.txt", true},   {L"nul .txt", true}, {L"COM1", true},
        {L"COM0", true},     {L"COM9.log", true},  {L"LPT1", true},     {L"lpt5.x.y", true},
        {L"COM\u00B9", true}, {L"LPT\u00B3", true}, {L"CONIN$", true},   {L"CONOUT$", true},
        {L"COM10", false},   {L"COM", false},      {L"LPT", false},     {L"CONSOLE", false},
        {L"NULL", false},    {L"AUXILIARY", false}, {L"xNUL", false},   {L"COMA", false},
        {L"Apps", false},    {L"", false},
    };
    for (const auto& [name, reserved] : cases) {
        // Prints the name with a mismatch, since this loop sets no trace.
        EXPECT_EQ(installer::isReservedDeviceName(name), reserved) << platform::utf16ToUtf8(name);
    }
}

}  // namespace
