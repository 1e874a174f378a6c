#include "installer/policy/path_elements.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/utf.h"

namespace {

using installer::ElementFacts;

TEST(PathElements, ListsTheFolderFromItsRootDown) {
    EXPECT_EQ(installer::pathElements(L"C:\\Apps\\Quarvel GW"),
              (std::vector<std::wstring>{L"C:\\", L"C:\\Apps", L"C:\\Apps\\Quarvel GW"}));
    EXPECT_EQ(installer::pathElements(L"D:\\Q"), (std::vector<std::wstring>{L"D:\\", L"D:\\Q"}));
}

struct ElementCase {
    const char* name;
    ElementFacts element;
    const char* why;  // empty: accepted
};

// Each element judged by itself. What the system reports of each kind:
// on Windows, opened with FILE_FLAG_OPEN_REPARSE_POINT, a junction, a
// symbolic link and a mount point show FILE_ATTRIBUTE_REPARSE_POINT and
// their handle is the link's own; under Wine a Unix symbolic link shows
// the attribute in its directory entry only, and its handle is at the
// target.
TEST(PathElements, RefusesLinksFilesDevicesAndElementsThatLeadElsewhere) {
    const ElementCase cases[] = {
        {"a folder", {L"C:\\Apps", true, false, false, L"\\\\?\\C:\\Apps"}, ""},
        {"a folder in other letters", {L"C:\\apps", true, false, false, L"\\\\?\\C:\\Apps"}, ""},
        {"final path unknown", {L"C:\\Apps", true, false, false, L""}, ""},
        {"a root", {L"C:\\", true, false, false, L"\\\\?\\C:\\"}, ""},
        {"a root without its prefix", {L"D:\\", true, false, false, L"D:\\"}, ""},
        // Windows: the link itself, opened without following it.
        {"a junction", {L"C:\\Apps", true, true, false, L"\\\\?\\C:\\Apps"}, "is a link"},
        {"a symbolic link to a file", {L"C:\\Apps", false, true, false, L"\\\\?\\C:\\Apps"}, "is a link"},
        {"a mount point", {L"C:\\Mnt", true, true, false, L"\\\\?\\C:\\Mnt"}, "is a link"},
        // Wine: the entry says link, the handle is at the target.
        {"wine's symbolic link", {L"C:\\Apps", true, true, false, L"\\\\?\\C:\\Program Files"}, "is a link"},
        // A link that shows no attribute still leads elsewhere.
        {"followed without a sign", {L"C:\\Apps", true, false, false, L"\\\\?\\C:\\Program Files"},
         "leads to \"C:\\Program Files\""},
        {"a short name", {L"C:\\PROGRA~1", true, false, false, L"\\\\?\\C:\\Program Files"}, "leads to"},
        // A drive letter that stands for a folder (subst): its root's
        // handle is that folder.
        {"an aliased root", {L"S:\\", true, false, false, L"\\\\?\\C:\\Windows"}, "leads to \"C:\\Windows\""},
        {"a file", {L"C:\\AFile", false, false, false, L"\\\\?\\C:\\AFile"}, "is a file, not a folder"},
        {"a device", {L"C:\\Apps\\nul", false, false, true, L"\\\\?\\Z:\\dev\\null"}, "is a device"},
        {"on a network", {L"C:\\Apps", true, false, false, L"\\\\?\\UNC\\server\\share"}, "leads to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = installer::checkPathElement(c.element);
        if (*c.why == '\0') {
            EXPECT_FALSE(refusal) << refusal.message();
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal.message().find(c.why), std::string::npos) << refusal.message();
        EXPECT_EQ(refusal.message().rfind("INSTALLFOLDER: \"" + platform::utf16ToUtf8(c.element.path) + "\"", 0), 0u)
            << refusal.message();
    }
}

// QueryDosDeviceW: a volume for a drive, "\??\" and a folder for a subst
// drive or a DefineDosDevice alias.
TEST(PathElements, RefusesADriveLetterThatStandsForAFolder) {
    EXPECT_FALSE(installer::checkDriveDevice(L"D:\\Q", L"\\Device\\HarddiskVolume3"));
    EXPECT_FALSE(installer::checkDriveDevice(L"C:\\Q", L"\\Device\\HarddiskVolume1"));
    EXPECT_FALSE(installer::checkDriveDevice(L"C:\\Q", L"\\Device\\HarddiskVolume1\\"));
    // Wine knows a drive added while it runs by its link alone.
    EXPECT_FALSE(installer::checkDriveDevice(L"X:\\Q", L""));
    const std::pair<const wchar_t*, const char*> aliases[] = {
        {L"\\??\\C:\\Windows", "C:\\Windows"},
        {L"\\DosDevices\\C:\\Windows", "C:\\Windows"},
        {L"\\Device\\HarddiskVolume3\\Windows", "\\Device\\HarddiskVolume3\\Windows"},
    };
    for (const auto& [alias, target] : aliases) {
        const auto refusal = installer::checkDriveDevice(L"S:\\Q", alias);
        ASSERT_TRUE(refusal) << platform::utf16ToUtf8(alias);
        EXPECT_NE(refusal.message().find("stands for the folder \"" + std::string(target) + "\" (subst)"),
                  std::string::npos)
            << refusal.message();
    }
}

TEST(PathElements, FolderPlanRoundTripsAndRefusesWhatItCannotBe) {
    const installer::FolderPlan plan{L"C:\\Apps\\Quarvel GW", 1};
    EXPECT_EQ(installer::joinFolderPlan(plan), L"1|C:\\Apps\\Quarvel GW");
    const auto back = installer::parseFolderPlan(installer::joinFolderPlan(plan));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back.value().folder, plan.folder);
    EXPECT_EQ(back.value().existing, plan.existing);
    for (const wchar_t* bad : {L"", L"|C:\\Q", L"x|C:\\Q", L"1", L"1|", L"1|C:\\", L"3|C:\\Apps\\Q", L"-1|C:\\Q",
                               L"1 |C:\\Q"}) {
        EXPECT_FALSE(installer::parseFolderPlan(bad).ok()) << platform::utf16ToUtf8(bad);
    }
}

// The folders the install makes, and removes again: those absent at the
// check, the deepest first; never the root.
TEST(PathElements, TheFoldersAbsentAtTheCheckComeDeepestFirst) {
    struct Case {
        std::size_t existing;
        std::vector<std::wstring> absent;
    };
    const Case cases[] = {
        {0, {L"C:\\Apps\\Quarvel GW", L"C:\\Apps"}},
        {1, {L"C:\\Apps\\Quarvel GW"}},
        {2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        EXPECT_EQ(installer::absentAtCheck({L"C:\\Apps\\Quarvel GW", c.existing}), c.absent);
    }
}

// The making step's rule: what was absent at the check and is there now
// was made by someone else.
TEST(PathElements, AnElementThatAppearedAfterTheCheckIsRefused) {
    struct Case {
        bool existedAtCheck;
        bool existsNow;
        bool refused;
    };
    for (const Case c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, false},
                         Case{true, false, false}}) {
        const auto refusal = installer::checkElementAtCreation(L"C:\\Apps", c.existedAtCheck, c.existsNow);
        EXPECT_EQ(static_cast<bool>(refusal), c.refused) << c.existedAtCheck << c.existsNow;
        if (refusal) {
            EXPECT_NE(refusal.message().find("\"C:\\Apps\" appeared after the install checked the folder"),
                      std::string::npos)
                << refusal.message();
        }
    }
}

}  // namespace
