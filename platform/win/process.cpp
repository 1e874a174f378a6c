#include "platform/win/process.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/core/command_line.h"
#include "platform/core/process_errors.h"
#include "platform/core/utf.h"
#include "platform/win/context_event.h"
#include "platform/win/pipe.h"
#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

namespace {

bool isNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Termination is asynchronous: TerminateProcess returns before the process
// has ended, so the end is waited for, this long at most.
constexpr DWORD kTerminationBoundMs = 5000;

Result<UniqueKernelHandle> openNulDevice(DWORD access) {
    UniqueKernelHandle nul(QVL_FAULT_POINT(FaultSite::NulDevice, INVALID_HANDLE_VALUE,
                                           ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!nul) return lastError();
    return nul;
}

// The attribute list that limits inheritance to the given handles.
class InheritanceList {
public:
    explicit InheritanceList(std::array<HANDLE, 3> handles) : handles_(handles) {}
    InheritanceList(const InheritanceList&) = delete;
    InheritanceList& operator=(const InheritanceList&) = delete;
    ~InheritanceList() {
        if (initialized_) ::DeleteProcThreadAttributeList(list());
    }

    [[nodiscard]] Error initialize() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!QVL_FAULT_POINT(FaultSite::InheritanceListInit, FALSE,
                             ::InitializeProcThreadAttributeList(list(), 1, 0, &size))) {
            return lastError();
        }
        initialized_ = true;
        if (!QVL_FAULT_POINT(FaultSite::InheritanceListUpdate, FALSE,
                             ::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                                         sizeof(HANDLE) * handles_.size(), nullptr, nullptr))) {
            return lastError();
        }
        return {};
    }

    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

private:
    std::array<HANDLE, 3> handles_;  // must outlive the process creation
    std::vector<unsigned char> storage_;
    bool initialized_ = false;
};

}  // namespace

// Terminates the process when the context is done, on the cancelling
// thread: one call into the system, no lock of the host's taken, so nothing
// that the waiting thread or a log call is stuck in can hold it up.
class ProcessCommand::Kill final : public Waker {
public:
    explicit Kill(const PROCESS_INFORMATION& info) : process_(info) {}
    void notify() override {
        if (!QVL_FAULT_POINT(FaultSite::ProcessTerminate, FALSE, ::TerminateProcess(process_.process(), 1))) {
            refused_ = ::GetLastError();
        }
    }
    [[nodiscard]] HANDLE process() const noexcept { return process_.process(); }
    // The error of the last termination refused, ERROR_SUCCESS if none was.
    // A process that has ended already refuses (access denied), so a
    // refusal alone says nothing: the wait for the end tells.
    [[nodiscard]] DWORD refused() const noexcept { return refused_; }

private:
    ProcessInformation process_;
    std::atomic<DWORD> refused_{ERROR_SUCCESS};
};

ProcessCommand::ProcessCommand(Context context, std::wstring application, std::vector<std::wstring> arguments,
                               std::wstring environmentBlock)
    : context_(std::move(context)),
      application_(std::move(application)),
      arguments_(std::move(arguments)),
      environmentBlock_(std::move(environmentBlock)) {}

Result<UniqueKernelHandle> ProcessCommand::stdoutPipe() {
    auto pipe = createOverlappedReadPipe({FaultSite::StdoutPipeServer, FaultSite::StdoutPipeClient});
    if (!pipe.ok()) return pipe.error();
    childStdout_ = std::move(pipe.value().write);
    return std::move(pipe.value().read);
}

Result<UniqueKernelHandle> ProcessCommand::stderrPipe() {
    auto pipe = createOverlappedReadPipe({FaultSite::StderrPipeServer, FaultSite::StderrPipeClient});
    if (!pipe.ok()) return pipe.error();
    childStderr_ = std::move(pipe.value().write);
    return std::move(pipe.value().read);
}

Result<UniqueKernelHandle> ProcessCommand::stdinPipe() {
    auto pipe = createPipe(FaultSite::StdinPipe);
    if (!pipe.ok()) return pipe.error();
    childStdin_ = std::move(pipe.value().read);
    return std::move(pipe.value().write);
}

HANDLE ProcessCommand::process() const noexcept { return kill_ ? kill_->process() : nullptr; }

Error ProcessCommand::start() {
    Error e = createProcess();
    // The child holds its own copies now; ours would keep the pipes open
    // after the child has ended.
    childStdin_.reset();
    childStdout_.reset();
    childStderr_.reset();
    return e;
}

Error ProcessCommand::createProcess() {
    if (context_.isDone()) return context_.err();
    const std::string path = utf16ToUtf8(application_);
    auto done = ContextEvent::create(context_);
    if (!done.ok()) return processCreationError(path, done.error());
    done_ = std::make_unique<ContextEvent>(std::move(done).value());
    if (::GetFileAttributesW(application_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        if (isNotFound(code)) return executableNotFoundError(path);
    }

    const std::pair<UniqueKernelHandle*, DWORD> streams[] = {
        {&childStdin_, GENERIC_READ}, {&childStdout_, GENERIC_WRITE}, {&childStderr_, GENERIC_WRITE}};
    for (const auto& [handle, access] : streams) {
        if (handle->valid()) continue;
        auto nul = openNulDevice(access);
        if (!nul.ok()) return processCreationError(path, nul.error());
        *handle = std::move(nul.value());
    }
    // Inheritable only for this start; the handle list keeps every other
    // inheritable handle of the host out of the child.
    for (const auto& stream : streams) {
        if (!QVL_FAULT_POINT(FaultSite::StdHandleInherit, FALSE,
                             ::SetHandleInformation(stream.first->get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))) {
            return processCreationError(path, lastError());
        }
    }
    InheritanceList inheritance({childStdin_.get(), childStdout_.get(), childStderr_.get()});
    if (Error e = inheritance.initialize()) return processCreationError(path, e);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childStdin_.get();
    startup.StartupInfo.hStdOutput = childStdout_.get();
    startup.StartupInfo.hStdError = childStderr_.get();
    startup.lpAttributeList = inheritance.list();

    std::vector<std::wstring> argv;
    argv.reserve(arguments_.size() + 1);
    argv.push_back(application_);
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    std::wstring commandLine = buildCommandLine(argv);

    PROCESS_INFORMATION info{};
    if (!QVL_FAULT_POINT(FaultSite::ProcessCreate, FALSE,
                         ::CreateProcessW(application_.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                          environmentBlock_.data(), nullptr, &startup.StartupInfo, &info))) {
        const DWORD code = ::GetLastError();
        if (isNotFound(code)) return executableNotFoundError(path);
        return processCreationError(path, systemError(code));
    }
    // The main thread runs only once the kill is bound to the context; a
    // context done by then has the process terminated before it ran.
    const UniqueKernelHandle mainThread(info.hThread);
    info.hThread = nullptr;
    kill_ = std::make_shared<Kill>(info);
    killRegistration_ = context_.subscribe(kill_);
    if (context_.isDone()) {
        if (Error stray = terminate()) return stray;
        return context_.err();
    }
    if (::ResumeThread(mainThread.get()) == static_cast<DWORD>(-1)) {
        const Error refused = lastError();
        if (Error stray = terminate()) return stray;
        return processCreationError(path, refused);
    }
    return {};
}

Error ProcessCommand::wait() {
    const HANDLE process = this->process();
    if (process == nullptr) return Error::withMessage("exec: not started");
    // The done first: once the context is done, the end the kill brings is
    // made sure of, however soon it came.
    const HANDLE handles[] = {done_->event(), process};
    const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woke == WAIT_FAILED) return endAfterFailedWait(lastError());
    if (woke == WAIT_OBJECT_0) {
        if (Error stray = confirmEnd()) return stray;
    }
    return exitStatus();
}

Error ProcessCommand::exitStatus() {
    DWORD status = 0;
    if (!QVL_FAULT_POINT(FaultSite::ProcessExitCode, FALSE, ::GetExitCodeProcess(process(), &status))) {
        return lastError();
    }
    return exitStatusError(status);
}

Error ProcessCommand::endAfterFailedWait(Error failed) {
    // The run is not over (and no other may start) until the process has
    // surely ended.
    if (Error stray = terminate()) return stray;
    return failed;
}

Error ProcessCommand::terminate() {
    kill_->notify();
    return confirmEnd();
}

Error ProcessCommand::confirmEnd() {
    const DWORD ended = QVL_FAULT_POINT(FaultSite::ProcessTerminationWait, WAIT_FAILED,
                                        ::WaitForSingleObject(process(), kTerminationBoundMs));
    Error waitFailed;
    if (ended == WAIT_FAILED) waitFailed = lastError();
    if (ended == WAIT_OBJECT_0) return {};
    mayStillRun_ = true;
    const DWORD refused = kill_->refused();
    const Error why = refused != ERROR_SUCCESS ? systemError(refused)
                      : waitFailed             ? waitFailed
                                               : Error::withMessage("it did not end within 5 s of its termination");
    return Error::withMessage("the process may still be running: " + why.message(), why.code());
}

}  // namespace platform::win
