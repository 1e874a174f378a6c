// Runs one program as a child process bound to a context: started with
// pipes for its standard streams and terminated (exit code 1) as soon as
// the context is done, on the thread that cancels it, whatever the thread
// that waits for the process is doing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/win/context_event.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

class ProcessCommand {
public:
    // `application` is started as given (no search along the PATH) with the
    // command line built from `application` followed by `arguments`.
    // `environmentBlock` is a UTF-16 environment block.
    ProcessCommand(Context context, std::wstring application, std::vector<std::wstring> arguments,
                   std::wstring environmentBlock);

    // Each returns the host's end of a new pipe to the child's stream; the
    // child's end stays with the command and is closed once the child has
    // started (or failed to). A stream without a pipe reads from or writes
    // to the NUL device. The host's ends of the output pipes are opened for
    // overlapped reads.
    [[nodiscard]] Result<UniqueKernelHandle> stdoutPipe();
    [[nodiscard]] Result<UniqueKernelHandle> stderrPipe();
    [[nodiscard]] Result<UniqueKernelHandle> stdinPipe();

    // The context's cancellation error if it is done already (nothing is
    // started); the start failure; or no error. From a successful start on,
    // the context's done terminates the process at once: the process is
    // created suspended and runs only once that is arranged, so a stop
    // that came first leaves it never having run.
    [[nodiscard]] Error start();

    // Waits for the end of the started process or the context's done, in
    // which case it makes sure of the termination (bounded); then its
    // exitStatus().
    [[nodiscard]] Error wait();

    // For one wait of the caller's on the process and more: the started
    // process (set once it has ended), and the event set once the context
    // is done. Null before the start.
    [[nodiscard]] HANDLE process() const noexcept;
    [[nodiscard]] HANDLE doneEvent() const noexcept { return done_ ? done_->event() : nullptr; }

    // How the ended process ended: no error for exit status 0, else
    // "exit status N".
    [[nodiscard]] Error exitStatus();

    // A wait on the process failed with `failed`: whether it still runs is
    // unknown, so it is terminated; `failed`, or why it may still run.
    [[nodiscard]] Error endAfterFailedWait(Error failed);

    // True after a wait that could not make sure the process has ended (it
    // could not be terminated, or did not end in time after it was): it
    // may still run. Its error then says so.
    [[nodiscard]] bool mayStillRun() const noexcept { return mayStillRun_; }

private:
    class Kill;
    [[nodiscard]] Error createProcess();
    [[nodiscard]] Error terminate();
    // The termination asked for: waits (bounded) for the end.
    [[nodiscard]] Error confirmEnd();

    Context context_;
    std::wstring application_;
    std::vector<std::wstring> arguments_;
    std::wstring environmentBlock_;
    UniqueKernelHandle childStdin_;
    UniqueKernelHandle childStdout_;
    UniqueKernelHandle childStderr_;
    // Set when the context is done, for the waits; made before the start.
    std::unique_ptr<ContextEvent> done_;
    // The process, owned by the registration that terminates it when the
    // context is done: the context may notify after the registration has
    // gone (it notifies a copy of its list), so the handle lives as long as
    // the last reference.
    std::shared_ptr<Kill> kill_;
    Context::Registration killRegistration_;
    bool mayStillRun_ = false;
};

}  // namespace platform::win
