// The fixture daemon started as the host starts the real one (with the one
// argument "service") takes its script from the environment or from the
// file beside it; other tests rely on both.
#include <gtest/gtest.h>

#include <string>

#include "scoped_environment.h"
#include "test_support.h"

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
    TemporaryDirectory dir;
    const std::wstring exe = dir.path() + L"\\qvl-gatewayd.exe";
    ASSERT_TRUE(::CopyFileW(daemonFixture().c_str(), exe.c_str(), TRUE));
    const HANDLE file = ::CreateFileW((dir.path() + L"\\qvl-gatewayd.script").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string text = "out from file\r\nexit 3\r\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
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
