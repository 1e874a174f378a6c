#include "tests/win/support/process_start.h"

#include <cstdio>
#include <string>

#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/build_paths.h"

namespace qvl_test {
namespace {

void appendToRepeatLog(const std::string& line) {
    char path[1024];
    const DWORD n = ::GetEnvironmentVariableA("QVL_REPEATED_STARTS_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    const platform::win::UniqueKernelHandle file(::CreateFileW(windowsPath(path).c_str(), FILE_APPEND_DATA,
                                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    // One write, so lines from processes that repeat at once do not mix.
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

DWORD startRepeatingWineFailures(std::wstring_view program, const std::function<DWORD()>& start, RepeatLog log) {
    for (int attempt = 1;; ++attempt) {
        const DWORD error = start();
        if (!repeatProcessStart(error, attempt)) return error;
        const std::string line = "process start: Wine could not start " + platform::utf16ToUtf8(program) +
                                 " (ERROR_INTERNAL_ERROR); starting it again, attempt " +
                                 std::to_string(attempt + 1) + " of " + std::to_string(kProcessStartAttempts);
        if (log == RepeatLog::StandardErrorAndFile) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
        appendToRepeatLog(line);
    }
}

DWORD createProcessRepeatingWineFailures(const wchar_t* application, std::wstring& commandLine,
                                         const STARTUPINFOW& startup, PROCESS_INFORMATION& info, RepeatLog log,
                                         DWORD flags, void* environment, const wchar_t* directory) {
    STARTUPINFOW copy = startup;
    return startRepeatingWineFailures(
        application != nullptr ? std::wstring_view(application) : std::wstring_view(commandLine),
        [&] {
            return ::CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, flags, environment,
                                    directory, &copy, &info)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        },
        log);
}

}  // namespace qvl_test
