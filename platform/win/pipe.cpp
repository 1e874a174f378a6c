#include "platform/win/pipe.h"

#include <atomic>
#include <string>

#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

namespace {

// What the pipe holds before the child's writes wait: as much as the relay
// reads at a time.
constexpr DWORD kPipeBuffer = 64 * 1024;

// An anonymous pipe is a named pipe with a name no one else uses: this
// process's id and a count.
std::wstring uniquePipeName() {
    static std::atomic<unsigned long> count{0};
    return L"\\\\.\\pipe\\quarvel-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++count);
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
    const std::wstring name = uniquePipeName();
    Pipe pipe;
    // The first instance only, and one instance: a pipe of that name made
    // by someone else makes this fail instead of being used, and once the
    // writing end below is open no other client can connect.
    pipe.read.reset(QVL_FAULT_POINT(
        sites.server, INVALID_HANDLE_VALUE,
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer,
                           kPipeBuffer, 0, nullptr)));
    if (!pipe.read) return lastError();
    pipe.write.reset(QVL_FAULT_POINT(sites.client, INVALID_HANDLE_VALUE,
                                     ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!pipe.write) return lastError();
    return pipe;
}

}  // namespace platform::win
