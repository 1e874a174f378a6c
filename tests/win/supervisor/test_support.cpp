#include "test_support.h"

#include <cstdlib>
#include <string>

#include "platform/core/utf.h"

namespace qvl_test {

std::wstring fixturePath(const std::wstring& name) {
    std::wstring dir = platform::utf8ToUtf16(QVL_FIXTURE_DIR);
    // Built on the Linux side: Wine shows that file system as drive Z:.
    if (!dir.empty() && dir.front() == L'/') dir = L"Z:" + dir;
    for (wchar_t& c : dir) {
        if (c == L'/') c = L'\\';
    }
    return dir + L"\\" + name;
}

TemporaryDirectory::TemporaryDirectory() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    static unsigned counter = 0;
    path_ = std::wstring(base, length) + L"qvl supervisor " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

TemporaryDirectory::~TemporaryDirectory() {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") ::DeleteFileW((path_ + L"\\" + name).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path_.c_str());
}

bool processGone(unsigned long pid, std::chrono::milliseconds timeout) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;
    const bool ended = ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

void killProcess(unsigned long pid) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return;
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
}

unsigned long numberAfter(const std::string& line, const std::string& prefix) {
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
}

Supervision::Supervision(std::wstring exe, std::vector<std::wstring> args, std::chrono::milliseconds restartDelay) {
    auto [context, cancel] = platform::withCancel(platform::Context::background());
    context_ = context;
    cancel_ = cancel;
    supervisor_ = winservice::newChildProcess(std::move(exe), sink_, std::move(args), restartDelay);
}

Supervision::~Supervision() { (void)stop(); }

bool Supervision::stop() {
    cancel_();
    return supervisor_->waitRunEnded(kPatience);
}

}  // namespace qvl_test
