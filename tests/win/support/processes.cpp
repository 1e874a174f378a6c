#include "tests/win/support/processes.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <thread>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

using platform::win::UniqueKernelHandle;

namespace {

std::wstring imagePathOfProcess(HANDLE process) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (!::QueryFullProcessImageNameW(process, 0, buffer, &size)) return {};
    return lowerCase(std::wstring(buffer, size));
}

// The process with this id, opened with `access`, if its image is
// `lowerImage` (lower-cased): while the handle is open the id cannot pass to
// another.
UniqueKernelHandle openProcessOf(unsigned long pid, const std::wstring& lowerImage, DWORD access) {
    UniqueKernelHandle process(::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process || imagePathOfProcess(process.get()) != lowerImage) return {};
    return process;
}

}  // namespace

bool processGone(unsigned long pid, const std::wstring& imagePath, std::chrono::milliseconds timeout) {
    const UniqueKernelHandle process = openProcessOf(pid, lowerCase(imagePath), SYNCHRONIZE);
    if (!process) return true;
    return ::WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void endProcess(unsigned long pid, const std::wstring& imagePath) {
    const UniqueKernelHandle process = openProcessOf(pid, lowerCase(imagePath), PROCESS_TERMINATE | SYNCHRONIZE);
    if (!process) return;
    ::TerminateProcess(process.get(), 9);
    ::WaitForSingleObject(process.get(), 5000);
}

void endProcessesRunning(const std::wstring& imagePath) {
    for (const DWORD pid : processesRunning(imagePath)) endProcess(pid, imagePath);
}

UniqueKernelHandle openProcessOfImage(const std::wstring& imagePath) {
    // Ids are multiples of 4, and Wine gives those of ended processes and
    // threads again, so even a busy test run stays far below this.
    constexpr DWORD kHighestId = 65536;
    const std::wstring image = lowerCase(imagePath);
    for (DWORD pid = 4; pid < kHighestId; pid += 4) {
        UniqueKernelHandle process = openProcessOf(pid, image, SYNCHRONIZE);
        if (process) return process;
    }
    return {};
}

std::wstring imagePathOf(DWORD pid) {
    const UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    return imagePathOfProcess(process.get());
}

std::wstring lowerCase(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

namespace {
// The processes of `imagePath` whose parent is `parent` (0: any parent).
std::vector<DWORD> processesOf(const std::wstring& imagePath, DWORD parent) {
    std::vector<DWORD> found;
    UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const std::wstring image = lowerCase(imagePath);
    const std::wstring fileName = image.substr(image.find_last_of(L'\\') + 1);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (parent != 0 && entry.th32ParentProcessID != parent) continue;
        if (lowerCase(entry.szExeFile) != fileName) continue;
        if (openProcessOf(entry.th32ProcessID, image, 0)) found.push_back(entry.th32ProcessID);
    }
    return found;
}
}  // namespace

std::vector<DWORD> childrenRunning(const std::wstring& imagePath) {
    return processesOf(imagePath, ::GetCurrentProcessId());
}

std::vector<DWORD> processesRunning(const std::wstring& imagePath) { return processesOf(imagePath, 0); }

std::vector<DWORD> waitForProcesses(const std::wstring& imagePath, std::size_t count,
                                    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<DWORD> found = processesRunning(imagePath);
        if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace qvl_test
