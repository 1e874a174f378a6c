#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/core/utf.h"
#include "winservice/child_windows.h"

namespace {

struct PathCase {
    const wchar_t* host;
    const wchar_t* daemon;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << platform::utf16ToUtf8(c.host); }

class FindNeighboringExe : public testing::TestWithParam<PathCase> {};

TEST_P(FindNeighboringExe, JoinsTheHostsDirectoryCleaned) {
    EXPECT_EQ(winservice::findNeighboringExe(GetParam().host, L"qvl-gatewayd.exe"), GetParam().daemon);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FindNeighboringExe,
    testing::Values(PathCase{L"C:\\a\\b\\host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"},
                    PathCase{L"C:\\host.exe", L"C:\\qvl-gatewayd.exe"},
                    PathCase{L"C:\\a\\.\\b\\..\\c\\\\host.exe", L"C:\\a\\c\\qvl-gatewayd.exe"},
                    PathCase{L"C:\\Program Files\\Quarvel\\host.exe", L"C:\\Program Files\\Quarvel\\qvl-gatewayd.exe"},
                    PathCase{L"\\\\server\\share\\dir\\host.exe", L"\\\\server\\share\\dir\\qvl-gatewayd.exe"},
                    PathCase{L"C:/a/b/host.exe", L"C:\\a\\b\\qvl-gatewayd.exe"}));

}  // namespace
