// The fixture daemon started as the host starts the real one (with the one
// argument "service") takes its script from the environment or from the
// file beside it; other tests rely on both.
#include <gtest/gtest.h>

#include <string>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/scoped_environment.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

TEST(FixtureScript, FromTheEnvironment) {
    const ScopedEnvironment script(L"QVLD_FIXTURE_SCRIPT", L"out from env\nerr also\nwait-forever");
    Supervision s(daemonFixture(), {L"service"});
    s.start();
    EXPECT_TRUE(s.sink().waitFor(outputLine("from env")));
    EXPECT_TRUE(s.sink().waitFor(outputLine("also")));
}

TEST(FixtureScript, FromTheFileBesideIt) {
    const ScopedEnvironment script(L"QVLD_FIXTURE_SCRIPT", std::nullopt);
    TemporaryDirectory dir(kTemporaryPrefix);
    const std::wstring exe = dir.file(L"qvl-gatewayd.exe");
    ASSERT_TRUE(copyFile(daemonFixture(), exe));
    ASSERT_TRUE(writeFile(dir.file(L"qvl-gatewayd.script"), "out from file\r\nexit 3\r\n"));
    {
        Supervision s(exe, {L"service"});
        s.start();
        EXPECT_TRUE(s.sink().waitFor(errorEvent(1, "Service Exited: exit status 3")));
        EXPECT_EQ(s.sink().outputLines(), std::vector<std::string>{"from file"});
    }
    ::DeleteFileW(exe.c_str());
}

}  // namespace
}  // namespace qvl_test
