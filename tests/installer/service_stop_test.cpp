#include "installer/policy/service_stop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using installer::RunningProcess;

// Only a daemon of the install folder whose parent was the stopped host is
// its stray: the new version's, another folder's, or one whose parent is
// some other process stays.
TEST(ServiceStop, TheStraysAreTheStoppedHostsDaemons) {
    const std::vector<RunningProcess> processes{
        {100, 40, L"C:\\Program Files\\Quarvel\\qvl-gatewayd.exe"},         // the host's, left
        {101, 40, L"c:\\program files\\quarvel\\QVL-GATEWAYD.EXE"},         // the host's, as the system names it
        {102, 41, L"C:\\Program Files\\Quarvel\\qvl-gatewayd.exe"},         // another parent's
        {103, 40, L"C:\\Apps\\Quarvel\\qvl-gatewayd.exe"},                  // another folder's
        {104, 40, L"C:\\Program Files\\Quarvel\\qvl-gatewayd-service.exe"}, // not the daemon
        {105, 40, L"C:\\Program Files\\Quarvel\\sub\\qvl-gatewayd.exe"},
    };
    EXPECT_EQ(installer::straysOf(processes, 40, L"C:\\Program Files\\Quarvel"), (std::vector<std::uint32_t>{100, 101}));
    EXPECT_EQ(installer::straysOf(processes, 40, L"C:\\Program Files\\Quarvel\\"),
              (std::vector<std::uint32_t>{100, 101}));
    EXPECT_TRUE(installer::straysOf(processes, 0, L"C:\\Program Files\\Quarvel").empty()) << "no host, no strays";
    EXPECT_TRUE(installer::straysOf(processes, 42, L"C:\\Program Files\\Quarvel").empty());
}

}  // namespace
