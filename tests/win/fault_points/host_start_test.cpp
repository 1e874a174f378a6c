// The host as a process, when a call it makes before the daemon starts
// fails: what it prints, how it exits, and that no daemon ever starts.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/utf.h"
#include "platform/win/system_error.h"
#include "tests/win/support/host_install.h"
#include "tests/support/patience.h"
#include "tests/win/support/program_built.h"

namespace qvl_test {
namespace {

using platform::win::ntStatusError;
using platform::win::systemMessage;

struct StartCase {
    const char* what;
    std::string faults;
    std::string output;  // standard output, whole
    std::string error;   // standard error, whole
    // The host finds out itself that no service manager started it, rather
    // than being told to run interactively.
    bool detectsItsMode = false;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class HostStartFailure : public ::testing::TestWithParam<StartCase> {};

// The daemon would print "started" at once; it must never run.
TEST_P(HostStartFailure, ReportsAndExitsWithStatusOne) {
    ASSERT_TRUE(qvl_test::programBuilt(qvl_test::faultsHostPath()));
    qvl_test::InstallOptions faultsHost;
    faultsHost.host = qvl_test::faultsHostPath();
    const qvl_test::HostInstall install("out started\nwait-forever\n", faultsHost);
    ASSERT_TRUE(install.ok());
    const qvl_test::JobProcess host =
        install.startInConsole({L"QVL_FAULT_POINTS=" + platform::utf8ToUtf16(GetParam().faults),
                                L"QVLD_FORCE_INTERACTIVE=" + std::wstring(GetParam().detectsItsMode ? L"" : L"1")});
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.exitCode(qvl_test::kPatience), 1ul);
    EXPECT_EQ(install.output(), GetParam().output);
    EXPECT_EQ(install.errorOutput(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HostStartFailure,
    ::testing::Values(
        // Own path unavailable: event 2, and the runner fails with the
        // system's text for the service-specific code 2.
        StartCase{"ExecutablePath", "ExecutablePath:1:5",
                  "Quarvel.error(2): Could not find current executable: " + systemMessage(5) + "\n",
                  "error: " + systemMessage(2) + "\n"},
        StartCase{"ConsoleControlHandler", "ConsoleControlHandler:1:8", "", "error: " + systemMessage(8) + "\n"},
        // The console session's watcher, the first thread the host starts.
        StartCase{"ThreadStart", "ThreadStart:1:8", "", "error: " + systemMessage(8) + "\n"},
        // The supervision's thread, the second: logged as the run's end, and
        // the runner fails with the system's text for the code 4.
        StartCase{"SupervisionThread", "ThreadStart:2:8",
                  "Quarvel.error(1): Service Exited: " + systemMessage(8) + "\n", "error: " + systemMessage(4) + "\n"},
        // Which mode to run in cannot be told: nothing starts.
        StartCase{"ParentProcessQuery", "ParentProcessQuery:1:0xC0000022", "",
                  "error: " + ntStatusError(static_cast<std::int32_t>(0xC0000022)).message() + "\n", true},
        StartCase{"ProcessTableQuery", "ProcessTableQuery:1:0xC000009A", "",
                  "error: " + ntStatusError(static_cast<std::int32_t>(0xC000009A)).message() + "\n", true},
        // A status the system has no text for is shown by its number.
        StartCase{"ProcessTableQueryUnknownStatus", "ProcessTableQuery:1:0xC0FFEE01", "",
                  "error: NTSTATUS 0xc0ffee01\n", true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// Arming text the host cannot follow ends it before it does anything, so no
// test runs without the fault it meant: text that does not parse, and text
// naming a site there is none of (a Windows call's name, a misspelling).
TEST(HostStartArming, TextThatArmsNoSiteEndsTheHostAtOnce) {
    ASSERT_TRUE(qvl_test::programBuilt(qvl_test::faultsHostPath()));
    qvl_test::InstallOptions faultsHost;
    faultsHost.host = qvl_test::faultsHostPath();
    const qvl_test::HostInstall install("out started\nwait-forever\n", faultsHost);
    ASSERT_TRUE(install.ok());
    for (const std::wstring text : {L"StdinPipe:1", L"CreatePipe:1:5", L"StdinPipe:1:5,stdinPipe:1:5"}) {
        SCOPED_TRACE(platform::utf16ToUtf8(text));
        const qvl_test::JobProcess host =
            install.startInConsole({L"QVL_FAULT_POINTS=" + text, L"QVLD_FORCE_INTERACTIVE=1"});
        ASSERT_TRUE(host.started());
        EXPECT_EQ(host.exitCode(qvl_test::kPatience), 97ul);
        EXPECT_EQ(install.output(), "");
        EXPECT_TRUE(install.runningDaemons().empty());
    }
}

}  // namespace
}  // namespace qvl_test
