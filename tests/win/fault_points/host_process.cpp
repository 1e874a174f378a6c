/*
 * Sets up a directory with the host, a daemon and the daemon's script, starts the host there and
 * lets a test follow it through its exit code and output files. The constructor does all the
 * setup; if a copy or the script fails, no process is started and started() stays false. Output is
 * read from the files again at each call, so it can be watched while the host runs.
 */
#include "tests/win/fault_points/host_process.h"

#include <thread>

#include "platform/core/utf.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"

namespace fault_points {

using platform::win::UniqueKernelHandle;

std::wstring faultsHostPath() { return qvl_test::windowsPath(QVL_FAULTS_HOST_EXE); }

HostProcess::HostProcess(const std::string& faults, const std::string& daemonScript)
    : directory_(L"qvl-fault-points-") {
    const std::wstring host = directory_.file(L"qvl-gatewayd-service.exe");
    if (!qvl_test::copyFile(faultsHostPath(), host) ||
        !qvl_test::copyFile(qvl_test::fixturePath(L"daemon_fixture.exe"), directory_.file(L"qvl-gatewayd.exe")) ||
        !qvl_test::writeFile(directory_.file(L"qvl-gatewayd.script"), daemonScript)) {
        return;
    }
    UniqueKernelHandle out = qvl_test::inheritableFile(directory_.file(L"stdout.txt"), GENERIC_WRITE, CREATE_ALWAYS);
    UniqueKernelHandle err = qvl_test::inheritableFile(directory_.file(L"stderr.txt"), GENERIC_WRITE, CREATE_ALWAYS);
    UniqueKernelHandle in = qvl_test::inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    // The child takes these from this process's environment at its start.
    ::SetEnvironmentVariableW(L"QVLD_FORCE_INTERACTIVE", L"1");
    ::SetEnvironmentVariableW(L"QVL_FAULT_POINTS", platform::utf8ToUtf16(faults).c_str());
    // The variables belong to the whole process, so they are removed right after the start;
    // otherwise children started later would inherit them.
    process_ = qvl_test::JobProcess::start(host, L"", {in.get(), out.get(), err.get()}, directory_.path());
    ::SetEnvironmentVariableW(L"QVL_FAULT_POINTS", nullptr);
    ::SetEnvironmentVariableW(L"QVLD_FORCE_INTERACTIVE", nullptr);
}

// The host has to end before directory_ is destroyed, because Windows does not delete the image of
// a running program.
HostProcess::~HostProcess() { process_.end(); }

std::optional<unsigned long> HostProcess::exitCode(std::chrono::milliseconds limit) {
    // Without this wait, GetExitCodeProcess would give STILL_ACTIVE (259) for a running host,
    // which looks like an exit code.
    if (!started() || ::WaitForSingleObject(process_.process(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.process(), &code)) return std::nullopt;
    return code;
}

std::string HostProcess::output() const { return qvl_test::readWholeFile(directory_.file(L"stdout.txt")); }

std::string HostProcess::errorOutput() const { return qvl_test::readWholeFile(directory_.file(L"stderr.txt")); }

bool HostProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looks before checking the deadline, so a limit of 0 still gets one look. The whole file
        // is searched each time, which also finds text that was written in pieces.
        if (output().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace fault_points
