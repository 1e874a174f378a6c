// The install folder cannot be turned against the machine: links in its
// path, a drive letter that stands for the Windows folder, '%', the
// folders Windows shares, files and devices where folders must be, and a
// folder made by someone else between the check and the creation, each
// refused by a real install under Wine's msiexec with nothing changed;
// and only the folders the install made recorded as made by it. Each case
// runs in a fresh Wine prefix (run_in_fresh_prefix.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"
#include "tests/win/installer/installer_support.h"
#include "tests/win/installer/package_files.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/registry.h"
#include "tests/win/support/services_log.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

const std::wstring kService = L"quarvel-gateway";
const std::wstring kUpgradeCode = L"{7E4A1F6C-2B38-4D95-8C07-5F1A9E3B6D24}";
const std::wstring kProductKey = L"SOFTWARE\\Quarvel\\Gateway";
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE

std::wstring logPath(const std::string& name) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"qvl-msi-" + platform::utf8ToUtf16(name) + L".log";
}

std::optional<DWORD> install(const char* msi, const std::string& logName, const std::wstring& folder) {
    return runMsiexec(L"/i \"" + windowsPath(msi) + L"\" /qn INSTALLFOLDER=\"" + folder + L"\" /l*v \"" +
                      logPath(logName) + L"\"");
}

// The lines of msiexec's log that hold `text`.
std::vector<std::string> linesHolding(const std::string& logName, const std::string& text) {
    const std::string log = readWholeFile(logPath(logName));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        if (line.find(text) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The names in a folder, sorted; what the install must leave as it was.
std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// What a refused install could have touched: the drive's root and the
// folders Windows shares, one level down (the Windows folder is msiexec's
// own to write in; the cases look for what would be theirs there).
std::vector<std::wstring> machineFolders() {
    std::vector<std::wstring> seen;
    for (const wchar_t* folder : {L"C:", L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\ProgramData",
                                  L"C:\\users", L"C:\\users\\Public", L"C:\\Apps"}) {
        for (const auto& name : namesIn(folder)) seen.push_back(std::wstring(folder) + L"\\" + name);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

void expectNothingInstalled() {
    EXPECT_EQ(openServiceError(kService), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_TRUE(relatedProducts(kUpgradeCode).empty());
    EXPECT_FALSE(registryValues(kProductKey)) << "the package's values are there";
}

struct RefusedFolder {
    const char* name;
    std::wstring folder;
    const char* why;  // in the refusal's line
};

// Exit 1603, one refusal in the log that says why, and nothing changed.
void expectRefused(const char* msi, const RefusedFolder& c) {
    SCOPED_TRACE(c.name);
    const auto before = machineFolders();
    EXPECT_EQ(install(msi, c.name, c.folder), kInstallFailure);
    const auto refusals = linesHolding(c.name, "refused: ");
    ASSERT_EQ(refusals.size(), 1u) << "not one refusal in the log";
    EXPECT_NE(refusals.front().find(c.why), std::string::npos) << refusals.front();
    const auto after = machineFolders();
    std::vector<std::wstring> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    EXPECT_TRUE(changed.empty()) << "a refused install changed folders, first "
                                 << (changed.empty() ? "" : platform::utf16ToUtf8(changed.front()));
    expectNothingInstalled();
}

// A symbolic link at `link` (a Unix path in the prefix) to `target`,
// shown on the Windows side as `seen`. Under Wine a Windows program can
// start a Unix one (Wine's CreateSymbolicLinkW makes no link), but not
// wait for it: its handle is no process's, so the link is waited for.
void makeLink(const std::wstring& target, const std::wstring& link, const std::wstring& seen) {
    wchar_t prefix[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH) << "WINEPREFIX is not set";
    std::wstring line = L"Z:\\bin\\ln -s \"" + target + L"\" \"" + std::wstring(prefix, length) + link + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << platform::utf16ToUtf8(line);
    const platform::win::UniqueKernelHandle process(info.hProcess);
    const platform::win::UniqueKernelHandle thread(info.hThread);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!fileExists(seen) && std::chrono::steady_clock::now() < until) ::Sleep(50);
    ASSERT_TRUE(fileExists(seen)) << "no link " << platform::utf16ToUtf8(link);
}

class PackageFolder : public testing::Test {
protected:
    void SetUp() override {
        if (!ServicesLog::open()) GTEST_SKIP() << "QVL_WINE_SERVICES_LOG is not set: run through run_in_fresh_prefix.sh";
    }
};

// A link anywhere in the path is refused by the link itself, whatever it
// leads to; so is a drive letter that stands for the Windows folder.
TEST_F(PackageFolder, refusesLinksAndADriveAliasInThePath) {
    // Any user may make C:\Apps; made a link to Program Files, the owner
    // check would read Program Files.
    makeLink(L"Program Files", L"/drive_c/Apps", L"C:\\Apps\\Common Files");
    ASSERT_TRUE(::CreateDirectoryW(L"C:\\Real", nullptr));
    makeLink(L"../windows", L"/drive_c/Real/WinLink", L"C:\\Real\\WinLink\\system32");
    makeLink(L"../drive_c/windows", L"/dosdevices/x:", L"X:\\system32");

    const RefusedFolder cases[] = {
        {"link-to-program-files", L"C:\\Apps\\Quarvel GW", "\"C:\\Apps\" is a link"},
        {"link-to-windows", L"C:\\Real\\WinLink\\Quarvel", "\"C:\\Real\\WinLink\" is a link"},
        {"link-as-the-folder", L"C:\\Real\\WinLink", "\"C:\\Real\\WinLink\" is a link"},
        {"drive-alias", L"X:\\Quarvel", "INSTALLFOLDER=\"X:\\Quarvel\": the Windows folder"},
    };
    for (const auto& c : cases) expectRefused(QVL_LOWER_MSI, c);
    for (const wchar_t* folder : {L"C:\\Program Files\\Quarvel GW", L"C:\\windows\\Quarvel"}) {
        EXPECT_FALSE(fileExists(folder)) << platform::utf16ToUtf8(folder);
    }
}

// Refused by the path alone, or by what an element of it is, before the
// installer's CreateFolders (where Wine's msiexec hangs on a file or a
// device in the path).
TEST_F(PackageFolder, refusesPercentSharedFoldersFilesAndDevices) {
    ASSERT_TRUE(writeFile(L"C:\\AFile", "a file, not a folder"));
    const RefusedFolder cases[] = {
        // The service manager would expand it, and run C:\AMD64\Q's host.
        {"percent", L"C:\\%PROCESSOR_ARCHITECTURE%\\Q", "holds a %"},
        {"program-files", L"C:\\Program Files", "a folder Windows keeps for everyone"},
        {"program-files-x86", L"C:\\Program Files (x86)", "a folder Windows keeps for everyone"},
        {"programdata", L"C:\\ProgramData", "a folder Windows keeps for everyone"},
        {"users", L"C:\\Users", "a folder Windows keeps for everyone"},
        {"public-profile", L"C:\\users\\Public", "a profile in it"},
        {"a-file", L"C:\\AFile", "\"C:\\AFile\" is a file, not a folder"},
        {"below-a-file", L"C:\\AFile\\Q", "\"C:\\AFile\" is a file, not a folder"},
        {"con", L"C:\\CON", "\"CON\" names a device"},
        {"com1-txt", L"C:\\COM1.txt", "\"COM1.txt\" names a device"},
        {"nul-in-the-path", L"C:\\Apps\\nul\\Q", "\"nul\" names a device"},
    };
    for (const auto& c : cases) expectRefused(QVL_LOWER_MSI, c);
    EXPECT_FALSE(fileExists(L"C:\\AMD64"));
    EXPECT_FALSE(fileExists(L"C:\\%PROCESSOR_ARCHITECTURE%"));
    EXPECT_EQ(readWholeFile(L"C:\\AFile"), "a file, not a folder");
}

// The package built with the test hook (installer/actions/test_hooks.h):
// a folder of the path, absent at the check, appears right before the
// step that runs as the system creates it.
TEST_F(PackageFolder, refusesAFolderMadeByAnotherBetweenCheckAndCreation) {
    // Without the hook named, the step makes each folder itself.
    ASSERT_EQ(install(QVL_HOOKED_MSI, "made-by-the-step", L"C:\\Apps\\Quarvel GW"), 0u);
    auto made = linesHolding("made-by-the-step", "MakeInstallFolder: made ");
    for (auto& line : made) line = line.substr(line.find("made ") + 5, line.find_last_not_of("\r") - line.find("made ") - 4);
    EXPECT_EQ(made, (std::vector<std::string>{"C:\\Apps", "C:\\Apps\\Quarvel GW"}));
    ASSERT_EQ(runMsiexec(L"/x \"" + windowsPath(QVL_HOOKED_MSI) + L"\" /qn"), 0u);
    ASSERT_FALSE(fileExists(L"C:\\Apps"));

    for (const wchar_t* another : {L"C:\\Apps", L"C:\\Apps\\Quarvel GW"}) {
        ASSERT_TRUE(::SetEnvironmentVariableW(L"QVL_TEST_FOLDER_MADE_BY_ANOTHER", another));
        const std::string name = "made-by-another-" + std::to_string(std::wstring(another).size());
        const std::string why = "MakeInstallFolder: refused: INSTALLFOLDER: \"" + platform::utf16ToUtf8(another) +
                                "\" appeared after the install checked";
        // The rollback removes what the step made, and the empty folder
        // that appeared: nothing is left.
        expectRefused(QVL_HOOKED_MSI, {name.c_str(), L"C:\\Apps\\Quarvel GW", why.c_str()});
        EXPECT_FALSE(fileExists(L"C:\\Apps"));
    }
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QVL_TEST_FOLDER_MADE_BY_ANOTHER", nullptr));
}

// CreatedFolders, which the uninstall removes (if empty), holds only what
// the install made: never a folder that was there before.
TEST_F(PackageFolder, recordsOnlyTheFoldersItMade) {
    const auto createdFolders = [] {
        const auto value = registryValue(kProductKey, L"CreatedFolders");
        return value ? value->text : L"(none)";
    };
    ASSERT_TRUE(::CreateDirectoryW(L"C:\\Apps", nullptr));
    ASSERT_TRUE(writeFile(L"C:\\Apps\\notes.txt", "an administrator's"));
    ASSERT_EQ(install(QVL_LOWER_MSI, "parent-there", L"C:\\Apps\\Quarvel GW"), 0u);
    EXPECT_EQ(createdFolders(), L"C:\\Apps\\Quarvel GW");
    ASSERT_EQ(runMsiexec(L"/x \"" + windowsPath(QVL_LOWER_MSI) + L"\" /qn"), 0u);
    EXPECT_FALSE(fileExists(L"C:\\Apps\\Quarvel GW"));
    EXPECT_TRUE(fileExists(L"C:\\Apps\\notes.txt"));

    ASSERT_TRUE(::CreateDirectoryW(L"C:\\Apps\\There", nullptr));
    ASSERT_EQ(install(QVL_LOWER_MSI, "folder-there", L"C:\\Apps\\There"), 0u);
    EXPECT_EQ(createdFolders(), L"");
    ASSERT_EQ(runMsiexec(L"/x \"" + windowsPath(QVL_LOWER_MSI) + L"\" /qn"), 0u);
    EXPECT_TRUE(fileExists(L"C:\\Apps\\notes.txt"));
    EXPECT_FALSE(registryValues(kProductKey));
}

}  // namespace
}  // namespace qvl_test
