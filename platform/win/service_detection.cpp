#include "platform/win/service_detection.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

namespace {

using NtStatus = LONG;
constexpr NtStatus kInfoLengthMismatch = static_cast<NtStatus>(0xC0000004L);
constexpr NtStatus kProcedureNotFound = static_cast<NtStatus>(0xC000007AL);
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kSystemProcessInformation = 5;

// The layouts ntdll fills in, spelled out with the fields used here (the
// SDK's winternl.h hides most of them).
struct ProcessBasicInformation {
    NtStatus exitStatus;
    void* pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
};

struct CountedString {
    USHORT length;  // in bytes
    USHORT maximumLength;
    wchar_t* buffer;
};

struct SystemProcessInformation {
    ULONG nextEntryOffset;
    ULONG numberOfThreads;
    LARGE_INTEGER workingSetPrivateSize;
    ULONG hardFaultCount;
    ULONG numberOfThreadsHighWatermark;
    ULONGLONG cycleTime;
    LARGE_INTEGER createTime;
    LARGE_INTEGER userTime;
    LARGE_INTEGER kernelTime;
    CountedString imageName;
    LONG basePriority;
    HANDLE uniqueProcessId;
    HANDLE inheritedFromUniqueProcessId;
    ULONG handleCount;
    ULONG sessionId;
};
#if defined(_WIN64)
static_assert(offsetof(SystemProcessInformation, imageName) == 56);
static_assert(offsetof(SystemProcessInformation, uniqueProcessId) == 80);
static_assert(offsetof(SystemProcessInformation, sessionId) == 100);
#endif

using QueryInformationProcess = NtStatus(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using QuerySystemInformation = NtStatus(WINAPI*)(ULONG, void*, ULONG, ULONG*);

HMODULE ntdll() { return ::GetModuleHandleW(L"ntdll.dll"); }

template <typename Function>
Function ntdllFunction(const char* name) {
    const HMODULE module = ntdll();
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

Result<std::uint32_t> parentProcessId() {
    const auto query = ntdllFunction<QueryInformationProcess>("NtQueryInformationProcess");
    if (query == nullptr) return ntStatusError(kProcedureNotFound);
    ProcessBasicInformation info{};
    const NtStatus status = QVL_FAULT_STATUS(
        FaultSite::ParentProcessQuery,
        query(::GetCurrentProcess(), kProcessBasicInformation, &info, static_cast<ULONG>(sizeof info), nullptr));
    if (status < 0) return ntStatusError(status);
    return static_cast<std::uint32_t>(info.inheritedFromUniqueProcessId);
}

// The table changes size between calls, so it grows until it fits.
Result<std::vector<std::byte>> systemProcessTable() {
    const auto query = ntdllFunction<QuerySystemInformation>("NtQuerySystemInformation");
    if (query == nullptr) return ntStatusError(kProcedureNotFound);
    std::vector<std::byte> buffer(std::size_t{256} * 1024);
    for (;;) {
        ULONG needed = 0;
        const NtStatus status = QVL_FAULT_STATUS(
            FaultSite::ProcessTableQuery,
            query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed));
        if (status == kInfoLengthMismatch) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 64 * 1024));
            continue;
        }
        if (status < 0) return ntStatusError(status);
        return buffer;
    }
}

std::vector<ProcessEntry> parseProcessTable(const std::vector<std::byte>& table) {
    std::vector<ProcessEntry> processes;
    std::size_t offset = 0;
    for (;;) {
        const auto* info = reinterpret_cast<const SystemProcessInformation*>(table.data() + offset);
        ProcessEntry entry;
        entry.pid = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(info->uniqueProcessId));
        if (info->imageName.buffer != nullptr) {
            entry.imageName.assign(info->imageName.buffer, info->imageName.length / sizeof(wchar_t));
        }
        entry.sessionId = info->sessionId;
        processes.push_back(std::move(entry));
        if (info->nextEntryOffset == 0) return processes;
        offset += info->nextEntryOffset;
    }
}

}  // namespace

bool runsUnderWine() { return ntdllFunction<void (*)()>("wine_get_version") != nullptr; }

Result<ProcessSnapshot> takeProcessSnapshot() {
    auto parent = parentProcessId();
    if (!parent.ok()) return parent.error();
    auto table = systemProcessTable();
    if (!table.ok()) return table.error();
    return ProcessSnapshot{parent.value(), parseProcessTable(table.value())};
}

Result<bool> isUnderServiceManager() {
    auto snapshot = takeProcessSnapshot();
    if (!snapshot.ok()) return snapshot.error();
    return isServiceManagerParent(snapshot.value(), !runsUnderWine());
}

}  // namespace platform::win
