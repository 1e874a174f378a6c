/*
 * Lists the file names stored in an MSI package and those found on disk in a folder, in the same
 * plain form so that the two can be compared. Neither list is sorted, and neither function reports
 * an error apart from a short or empty list.
 */
#include "tests/win/installer/package_files.h"

#include <cstdlib>

#include "installer/actions/msi_support.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

std::vector<std::wstring> packageFileNames(const std::wstring& msi) {
    std::vector<std::wstring> names;
    qvl_msi::UniqueMsiHandle database;
    if (::MsiOpenDatabaseW(msi.c_str(), MSIDBOPEN_READONLY, database.put()) != ERROR_SUCCESS) return names;
    qvl_msi::UniqueMsiHandle view;
    if (::MsiDatabaseOpenViewW(database.get(), L"SELECT `FileName` FROM `File`", view.put()) != ERROR_SUCCESS ||
        ::MsiViewExecute(view.get(), 0) != ERROR_SUCCESS) {
        return names;
    }
    // Any failed fetch ends the loop like the last row does, keeping the names read so far.
    for (;;) {
        qvl_msi::UniqueMsiHandle record;
        if (::MsiViewFetch(view.get(), record.put()) != ERROR_SUCCESS) break;
        wchar_t name[MAX_PATH] = {};
        // Set anew for each record, because the call overwrites it with the length of the name.
        DWORD size = MAX_PATH;
        if (::MsiRecordGetStringW(record.get(), 1, name, &size) != ERROR_SUCCESS) continue;
        // "SHORT~1.EXE|long name.exe", or the one name when it is short.
        const std::wstring both = name;
        const auto bar = both.find(L'|');
        // In the example above the bar is at index 11, so the name starts at 12: "long name.exe".
        names.push_back(bar == std::wstring::npos ? both : both.substr(bar + 1));
    }
    return names;
}

std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // This also drops "." and "..", which are directories.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// A variable that is set but empty counts as unset.
const char* lowerPackage() {
    const char* chosen = std::getenv("QVL_INSTALLER_MSI");
    return chosen != nullptr && *chosen != '\0' ? chosen : QVL_LOWER_MSI_BUILT;
}

}  // namespace qvl_test
