// Handles: the daemon inherits only its three standard handles, and the
// host does not collect handles over many runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/scoped_environment.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"
#include "tests/win/support/process_counts.h"
#include "tests/win/support/process_start.h"

namespace qvl_test {
namespace {

using std::chrono::milliseconds;

std::wstring hex(HANDLE h) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return text;
}

// Runs the fixture the ordinary way, inheriting every inheritable handle,
// and returns what it wrote on standard output.
std::string runInheritingEverything(const std::wstring& step) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return "no pipe";
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const std::wstring exe = daemonFixture();
    std::wstring commandLine = L"\"" + exe + L"\" " + step;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION info{};
    const bool started = createProcessRepeatingWineFailures(exe.c_str(), commandLine, startup, info) == ERROR_SUCCESS;
    ::CloseHandle(write);
    std::string out;
    if (started) {
        out = readToEnd(read);
        ::WaitForSingleObject(info.hProcess, 10000);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
    ::CloseHandle(read);
    return out;
}

TEST(HandleInheritance, DaemonDoesNotInheritTheHostsInheritableHandles) {
    const std::wstring name = L"qvl-probe-" + std::to_wstring(::GetCurrentProcessId());
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE probe = ::CreateEventW(&inheritable, TRUE, FALSE, name.c_str());
    ASSERT_NE(probe, nullptr);
    const ScopedEnvironment handleValue(L"QVL_PROBE_HANDLE", hex(probe));
    const ScopedEnvironment eventName(L"QVL_PROBE_EVENT", name);

    // The probe does see the handle when it is inherited.
    EXPECT_EQ(runInheritingEverything(L"check-handle"), "inherited\n");

    Supervision s("check-handle\nwait-forever\n");
    s.start();
    ASSERT_TRUE(s.sink().waitFor([](const LoggedEvent& e) { return !e.error; }));
    EXPECT_EQ(s.sink().outputLines(), std::vector<std::string>{"not-inherited"});
    ASSERT_TRUE(s.stop());
    ::CloseHandle(probe);
}

// The count once threads that are just ending have closed theirs: first
// the process back to no more threads than it had before the supervision
// (a thread the supervision started closes its handles before it ends;
// under load one can wait far longer than any quiet spell to run again),
// then two counts alike.
unsigned long settledHandleCount(unsigned threadsBefore) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (threadsOf(::GetCurrentProcessId()) > threadsBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    unsigned long last = ownHandles();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        const unsigned long now = ownHandles();
        if (now == last) return now;
        last = now;
    }
    return last;
}

void supervise(std::size_t runs) {
    Supervision s("out run\nexit 0\n", {.restartDelay = milliseconds(1)});
    s.start();
    ASSERT_TRUE(s.sink().waitForCount(outputLine("run"), runs, std::chrono::minutes(5)));
    ASSERT_TRUE(s.stop());
}

TEST(RestartLoop, HostHandleCountDoesNotGrowOverManyRuns) {
    const unsigned threadsAtStart = threadsOf(::GetCurrentProcessId());
    supervise(20);  // warm-up: first-use allocations of the runtime and Wine
    const unsigned long warm = settledHandleCount(threadsAtStart);
    const unsigned threadsWarm = threadsOf(::GetCurrentProcessId());
    constexpr std::size_t kRuns = 200;
    supervise(kRuns);
    const unsigned long after = settledHandleCount(threadsWarm);
    std::cout << "host handles after warm-up: " << warm << ", after " << kRuns << " more runs: " << after << "\n";
    EXPECT_GT(warm, 0u);
    EXPECT_LE(after, warm);
}

}  // namespace
}  // namespace qvl_test
