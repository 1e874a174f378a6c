#include "bench/bench_support.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <psapi.h>

#include "platform/core/utf.h"

namespace bench {

using platform::win::UniqueKernelHandle;

namespace {

UniqueKernelHandle openShared(const std::wstring& path) {
    return UniqueKernelHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::optional<qvl_test::JobProcess> launch(const std::wstring& program, const std::wstring& arguments,
                                           const std::wstring& outputFile) {
    const UniqueKernelHandle out = qvl_test::inheritableFile(outputFile, GENERIC_WRITE, CREATE_ALWAYS);
    const UniqueKernelHandle nul = qvl_test::inheritableFile(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    qvl_test::JobProcess launched = qvl_test::JobProcess::start(program, arguments, {nul.get(), out.get(), nul.get()});
    if (!launched.started()) return std::nullopt;
    return launched;
}

double nowMs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::optional<double> waitForTail(const std::wstring& file, std::string_view tail, std::chrono::milliseconds timeout) {
    const double deadline = nowMs() + static_cast<double>(timeout.count());
    UniqueKernelHandle reader;
    std::string last(tail.size(), '\0');
    while (nowMs() < deadline) {
        if (!reader) reader = openShared(file);
        LARGE_INTEGER size{};
        if (reader && ::GetFileSizeEx(reader.get(), &size) && size.QuadPart >= static_cast<LONGLONG>(tail.size())) {
            LARGE_INTEGER at;
            at.QuadPart = size.QuadPart - static_cast<LONGLONG>(tail.size());
            DWORD n = 0;
            if (::SetFilePointerEx(reader.get(), at, nullptr, FILE_BEGIN) &&
                ::ReadFile(reader.get(), last.data(), static_cast<DWORD>(last.size()), &n, nullptr) &&
                n == tail.size() && last == tail) {
                return nowMs();
            }
        }
        ::Sleep(1);
    }
    return std::nullopt;
}

std::optional<std::string> waitForText(const std::wstring& file, std::string_view text,
                                       std::chrono::milliseconds timeout) {
    const double deadline = nowMs() + static_cast<double>(timeout.count());
    while (nowMs() < deadline) {
        std::string content = readWholeFile(file);
        if (content.find(text) != std::string::npos) return content;
        ::Sleep(5);
    }
    return std::nullopt;
}

Memory memoryOf(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    Memory memory;
    if (::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
        memory.peakWorkingSetMb = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
        // Wine leaves PrivateUsage 0; PagefileUsage is the same commit charge.
        const SIZE_T privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
        memory.privateMb = static_cast<double>(privateBytes) / (1024.0 * 1024.0);
    }
    return memory;
}

double cpuMsOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;  // 100 ns units
}

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool allDigits(const std::wstring& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::vector<std::wstring> directoryNames(const std::wstring& directory) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::uint64_t statusField(const std::string& status, std::string_view field) {
    const std::size_t at = status.find(field);
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + field.size(), nullptr, 10);
}

bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace

long unixProcessNaming(std::wstring_view marker) {
    if (!underWine()) return 0;
    const std::string wanted = lowered(platform::utf16ToUtf8(marker));
    for (const std::wstring& name : directoryNames(L"Z:\\proc")) {
        if (!allDigits(name)) continue;
        std::string commandLine = readWholeFile(L"Z:\\proc\\" + name + L"\\cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        std::replace(commandLine.begin(), commandLine.end(), '/', '\\');
        if (lowered(commandLine).find(wanted) != std::string::npos) return std::stol(name);
    }
    return 0;
}

std::optional<std::uint64_t> unixContextSwitches(long unixPid) {
    if (unixPid == 0) return std::nullopt;
    const std::wstring tasks = L"Z:\\proc\\" + std::to_wstring(unixPid) + L"\\task";
    std::uint64_t switches = 0;
    bool any = false;
    for (const std::wstring& task : directoryNames(tasks)) {
        if (!allDigits(task)) continue;
        const std::string status = readWholeFile(tasks + L"\\" + task + L"\\status");
        switches += statusField(status, "\nvoluntary_ctxt_switches:") + statusField(status, "nonvoluntary_ctxt_switches:");
        any = any || !status.empty();
    }
    if (!any) return std::nullopt;
    return switches;
}

// Wine runs Windows code in a unix process, so the kill system call is one
// instruction away; a console's Ctrl+C reaches a Wine program the same way.
bool unixInterrupt(long unixPid) {
    if (unixPid == 0 || !underWine()) return false;
    // push rdi; push rsi; mov rdi, rcx; mov rsi, rdx; mov eax, 62 (kill);
    // syscall; pop rsi; pop rdi; ret
    static const unsigned char code[] = {0x57, 0x56, 0x48, 0x89, 0xcf, 0x48, 0x89, 0xd6, 0xb8, 0x3e,
                                         0x00, 0x00, 0x00, 0x0f, 0x05, 0x5e, 0x5f, 0xc3};
    static void* page = [] {
        void* memory = ::VirtualAlloc(nullptr, sizeof code, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (memory == nullptr) return memory;
        std::memcpy(memory, code, sizeof code);
        DWORD old = 0;
        ::VirtualProtect(memory, sizeof code, PAGE_EXECUTE_READ, &old);
        ::FlushInstructionCache(::GetCurrentProcess(), memory, sizeof code);
        return memory;
    }();
    if (page == nullptr) return false;
    using KillCall = std::int64_t (*)(std::int64_t, std::int64_t);
    KillCall kill = nullptr;
    std::memcpy(&kill, &page, sizeof kill);
    constexpr std::int64_t kSigInt = 2;
    return kill(unixPid, kSigInt) == 0;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace bench
