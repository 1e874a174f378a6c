#include "platform/core/windows_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/core/utf.h"

namespace {

// The daemon's path as the supervisor derives it from the host's own path
// (findNeighboringExe is this, see its test beside the supervisor's).
std::wstring neighbour(std::wstring_view hostPath) { return platform::windowsSibling(hostPath, L"qvl-gatewayd.exe"); }

struct PathCase {
    const char* name;
    std::wstring input;
    std::wstring expected;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name << ": [" << platform::utf16ToUtf8(c.input) << "] -> [" << platform::utf16ToUtf8(c.expected) << "]";
}

std::string caseName(const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; }

class NeighbourPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NeighbourPathTest, IsTheCleanedJoinWithTheHostDirectory) {
    EXPECT_EQ(neighbour(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeighbourPathTest,
    ::testing::Values(
        PathCase{"Nested", L"C:\\a\\b\\host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
        PathCase{"DriveRoot", L"C:\\host.exe", L"C:\\qvl-gatewayd.exe"},
        PathCase{"DotElements", L"C:\\a\\.\\b\\.\\host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
        PathCase{"DotDotElements", L"C:\\a\\x\\..\\b\\host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
        PathCase{"DotDotAtRoot", L"C:\\..\\..\\a\\host.exe", L"C:\\a\\qvl-gatewayd.exe"},
        PathCase{"DoubledSeparators", L"C:\\\\a\\\\\\b\\\\host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
        PathCase{"ForwardSlashes", L"C:/a/b/host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
        PathCase{"MixedSlashes", L"C:\\a/b\\host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
        PathCase{"SpaceInDirectory", L"C:\\Program Files\\Quarvel\\host.exe",
                 L"C:\\Program Files\\Quarvel\\qvl-gatewayd.exe"},
        PathCase{"Unc", L"\\\\server\\share\\x\\host.exe", L"\\\\server\\share\\x\\qvl-gatewayd.exe"},
        PathCase{"UncShareRoot", L"\\\\server\\share\\host.exe", L"\\\\server\\share\\qvl-gatewayd.exe"},
        PathCase{"UncDotDotStopsAtShare", L"\\\\server\\share\\..\\..\\host.exe",
                 L"\\\\server\\share\\qvl-gatewayd.exe"},
        PathCase{"UncForwardSlashes", L"//server/share/x/host.exe", L"\\\\server\\share\\x\\qvl-gatewayd.exe"},
        PathCase{"LongPath", L"\\\\?\\C:\\long\\dir\\host.exe", L"\\\\?\\C:\\long\\dir\\qvl-gatewayd.exe"},
        PathCase{"LongPathAtDriveRoot", L"\\\\?\\C:\\host.exe", L"\\\\?\\C:\\qvl-gatewayd.exe"},
        PathCase{"LongUncPath", L"\\\\?\\UNC\\server\\share\\x\\host.exe",
                 L"\\\\?\\UNC\\server\\share\\x\\qvl-gatewayd.exe"},
        PathCase{"DevicePath", L"\\\\.\\C:\\a\\host.exe", L"\\\\.\\C:\\a\\qvl-gatewayd.exe"},
        PathCase{"NoDirectory", L"host.exe", L"qvl-gatewayd.exe"},
        PathCase{"DriveRelative", L"C:host.exe", L"C:qvl-gatewayd.exe"},
        PathCase{"Relative", L"a\\..\\..\\b\\host.exe", L"..\\b\\qvl-gatewayd.exe"},
        PathCase{"RootedWithoutDrive", L"\\a\\host.exe", L"\\a\\qvl-gatewayd.exe"}),
    caseName);

class CleanPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(CleanPathTest, CleansLexically) { EXPECT_EQ(platform::cleanWindowsPath(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanPathTest,
    ::testing::Values(PathCase{"Empty", L"", L"."}, PathCase{"Dot", L".", L"."}, PathCase{"DotDot", L"..", L".."},
                      PathCase{"DotDotThenName", L"a\\..", L"."}, PathCase{"DriveRoot", L"C:\\", L"C:\\"},
                      PathCase{"DriveRootDotDot", L"C:\\..", L"C:\\"}, PathCase{"DriveOnly", L"C:", L"C:."},
                      PathCase{"TrailingSeparator", L"C:\\a\\", L"C:\\a"}, PathCase{"Root", L"/", L"\\"},
                      PathCase{"UncRoot", L"\\\\server\\share\\", L"\\\\server\\share\\"},
                      PathCase{"UncRootDotDot", L"\\\\server\\share\\..", L"\\\\server\\share\\"},
                      PathCase{"LongPathDotDotAtRoot", L"\\\\?\\C:\\..\\x", L"\\\\?\\C:\\x"},
                      PathCase{"TripleLeadingSeparator", L"\\\\\\a\\b", L"\\a\\b"},
                      PathCase{"DotDotsKeptWhenRelative", L"..\\..\\a\\.\\b\\..", L"..\\..\\a"}),
    caseName);

struct JoinCase {
    const char* name;
    std::wstring directory;
    std::wstring file;
    std::wstring expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name << ": [" << platform::utf16ToUtf8(c.directory) << "] + [" << platform::utf16ToUtf8(c.file) << "]";
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, JoinsWithOneSeparatorAndCleans) {
    EXPECT_EQ(platform::joinWindowsPath(GetParam().directory, GetParam().file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPathTest,
    ::testing::Values(JoinCase{"Plain", L"C:\\a", L"x.exe", L"C:\\a\\x.exe"},
                      JoinCase{"TrailingSeparator", L"C:\\a\\", L"x.exe", L"C:\\a\\x.exe"},
                      JoinCase{"DriveRoot", L"C:\\", L"x.exe", L"C:\\x.exe"},
                      JoinCase{"EmptyDirectoryStaysRelative", L"", L"x.exe", L"x.exe"},
                      JoinCase{"BareDriveStaysDriveRelative", L"C:", L"x.exe", L"C:x.exe"},
                      JoinCase{"Dot", L".", L"x.exe", L"x.exe"},
                      JoinCase{"NameWithDotDot", L"C:\\a\\b", L"..\\x.exe", L"C:\\a\\x.exe"},
                      JoinCase{"EmptyName", L"C:\\a", L"", L"C:\\a"}),
    [](const ::testing::TestParamInfo<JoinCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct VolumeCase {
    const char* name;
    std::wstring path;
    std::wstring volume;
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name << ": [" << platform::utf16ToUtf8(c.path) << "] -> [" << platform::utf16ToUtf8(c.volume) << "]";
}

class VolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeTest, FindsTheVolume) { EXPECT_EQ(platform::windowsVolume(GetParam().path), GetParam().volume); }

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeTest,
    ::testing::Values(VolumeCase{"Drive", L"c:\\x", L"c:"}, VolumeCase{"None", L"\\x", L""},
                      VolumeCase{"Relative", L"x\\y", L""}, VolumeCase{"Unc", L"\\\\srv\\sh\\x", L"\\\\srv\\sh"},
                      VolumeCase{"UncWithoutShare", L"\\\\srv", L"\\\\srv"},
                      VolumeCase{"UncEmptyShare", L"\\\\srv\\\\x", L""},
                      VolumeCase{"LongDrive", L"\\\\?\\C:\\x", L"\\\\?\\C:"},
                      VolumeCase{"LongUnc", L"\\\\?\\unc\\srv\\sh\\x", L"\\\\?\\unc\\srv\\sh"},
                      VolumeCase{"LongUncCut", L"\\\\?\\UNC\\srv", L"\\\\?\\UNC\\srv"},
                      VolumeCase{"DevicePrefixOnly", L"\\\\?", L"\\\\?"},
                      VolumeCase{"Device", L"\\\\.\\pipe\\name", L"\\\\.\\pipe"}),
    [](const ::testing::TestParamInfo<VolumeCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
