// The daemon's environment: the host's, plus the marker, plus SYSTEMROOT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/utf.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/scoped_environment.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

// The "env ..." lines the daemon printed for `name` (in any letter case).
std::vector<std::string> daemonEntries(const std::wstring& name) {
    Supervision s("print-env " + platform::utf16ToUtf8(name) + "\nout done\nwait-forever\n");
    s.start();
    EXPECT_TRUE(s.sink().waitFor(outputLine("done")));
    std::vector<std::string> entries;
    for (const auto& line : s.sink().outputLines()) {
        if (line.rfind("env ", 0) == 0) entries.push_back(line);
    }
    return entries;
}

TEST(DaemonEnvironment, MarkerReadsOneWhenTheHostHasItInAnotherCaseAndValue) {
    const ScopedEnvironment marker(L"qvld_Service_Inception", L"0");
    EXPECT_EQ(daemonEntries(L"QVLD_SERVICE_INCEPTION"), std::vector<std::string>{"env QVLD_SERVICE_INCEPTION=1"});
}

TEST(DaemonEnvironment, MarkerIsAddedWhenTheHostHasNone) {
    const ScopedEnvironment marker(L"QVLD_SERVICE_INCEPTION", std::nullopt);
    EXPECT_EQ(daemonEntries(L"QVLD_SERVICE_INCEPTION"), std::vector<std::string>{"env QVLD_SERVICE_INCEPTION=1"});
}


TEST(DaemonEnvironment, HostEntriesPassUnchanged) {
    const ScopedEnvironment value(L"QVL_TEST_VALUE", L"x y=z \u00e9");
    EXPECT_EQ(daemonEntries(L"QVL_TEST_VALUE"), std::vector<std::string>{"env QVL_TEST_VALUE=x y=z \xc3\xa9"});
}

// Each run takes the host's environment as it is when the run is prepared.
TEST(DaemonEnvironment, EachRunSeesTheHostEnvironmentOfItsStart) {
    const ScopedEnvironment value(L"QVL_TEST_VALUE", L"first");
    Supervision s("print-env QVL_TEST_VALUE\nexit 0\n", {.restartDelay = std::chrono::milliseconds(300)});
    s.start();
    ASSERT_TRUE(s.sink().waitFor(outputLine("env QVL_TEST_VALUE=first")));
    value.set(L"second");
    EXPECT_TRUE(s.sink().waitFor(outputLine("env QVL_TEST_VALUE=second")));
}


}  // namespace
}  // namespace qvl_test
