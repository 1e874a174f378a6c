#include "platform/win/pipe.h"

#include <string>

#include "platform/core/pipe_name.h"
#include "platform/win/fault_point.h"
#include "platform/win/owner_only_security.h"
#include "platform/win/system_error.h"

namespace platform::win {

namespace {

// What the pipe holds before the child's writes wait: as much as the relay
// reads at a time.
constexpr DWORD kPipeBuffer = 64 * 1024;

// A name no one else can guess, so no one can take it first: random bytes
// from the system's generator beside this process's id. RtlGenRandom, in
// advapi32 which the host loads anyway: BCryptGenRandom would load bcrypt
// as well (under Wine 2.6 MB more working set).
Result<std::wstring> unpredictablePipeName() {
    PipeNameRandom random{};
    if (!QVL_FAULT_POINT(FaultSite::PipeNameRandom, FALSE, ::RtlGenRandom(random.data(), static_cast<ULONG>(random.size())))) {
        // It documents no error code of its own.
        const DWORD code = ::GetLastError();
        return systemError(code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE);
    }
    return outputPipeName(::GetCurrentProcessId(), random);
}

// One try under `name`; the error's code tells a taken name from the rest.
Result<Pipe> openOutputPipe(const std::wstring& name, OwnerOnlySecurity& security, OverlappedPipeSites sites) {
    Pipe pipe;
    // The first instance only, and one instance: a pipe of that name made
    // by someone else makes this fail instead of being used, and once the
    // writing end below is open no other client can connect.
    pipe.read.reset(QVL_FAULT_POINT(
        sites.server, INVALID_HANDLE_VALUE,
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer,
                           kPipeBuffer, 0, security.attributes())));
    if (!pipe.read) return lastError();
    // Anonymous: were the server end ever not ours, it could not act as
    // this process.
    pipe.write.reset(QVL_FAULT_POINT(
        sites.client, INVALID_HANDLE_VALUE,
        ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr)));
    if (!pipe.write) return lastError();
    return pipe;
}

}  // namespace

Result<Pipe> createPipe(FaultSite site) {
    Pipe pipe;
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!QVL_FAULT_POINT(site, FALSE, ::CreatePipe(&read, &write, nullptr, 0))) return lastError();
    pipe.read.reset(read);
    pipe.write.reset(write);
    return pipe;
}

Result<Pipe> createOverlappedReadPipe(OverlappedPipeSites sites) {
    auto security = OwnerOnlySecurity::forThisProcess();
    if (!security.ok()) return security.error();
    for (unsigned attempt = 1;; ++attempt) {
        auto name = unpredictablePipeName();
        if (!name.ok()) return name.error();
        auto pipe = openOutputPipe(name.value(), security.value(), sites);
        if (pipe.ok() || !retryWithNewPipeName(pipe.error().code(), attempt)) return pipe;
    }
}

}  // namespace platform::win
