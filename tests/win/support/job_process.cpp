#include "tests/win/support/job_process.h"

#include "tests/win/support/process_start.h"

namespace qvl_test {

using platform::win::UniqueKernelHandle;

UniqueKernelHandle inheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueKernelHandle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

JobProcess JobProcess::start(const std::wstring& program, const std::wstring& arguments,
                             const StandardHandles& handles, const std::wstring& directory,
                             const std::wstring& block) {
    JobProcess started;
    started.job_ = UniqueKernelHandle(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(started.job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.input;
    startup.hStdOutput = handles.output;
    startup.hStdError = handles.error;
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so nothing it starts escapes.
    std::wstring environment = block;
    const DWORD flags = CREATE_SUSPENDED | (block.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
    if (createProcessRepeatingWineFailures(program.c_str(), commandLine, startup, info,
                                           RepeatLog::StandardErrorAndFile, flags,
                                           block.empty() ? nullptr : environment.data(),
                                           directory.empty() ? nullptr : directory.c_str()) != ERROR_SUCCESS) {
        return started;
    }
    ::AssignProcessToJobObject(started.job_.get(), info.hProcess);
    ::ResumeThread(info.hThread);
    started.process_ = platform::win::ProcessInformation(info);
    return started;
}

bool JobProcess::running() const { return started() && ::WaitForSingleObject(process(), 0) == WAIT_TIMEOUT; }

std::optional<unsigned long> JobProcess::exitCode(std::chrono::milliseconds limit) const {
    if (!started() || ::WaitForSingleObject(process(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process(), &code)) return std::nullopt;
    return code;
}

void JobProcess::end() {
    if (job_) ::TerminateJobObject(job_.get(), 1);
    if (started()) ::WaitForSingleObject(process(), 10000);
    job_.reset();
}

}  // namespace qvl_test
