#include "tests/win/support/process_counts.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/unique_handle.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace qvl_test {

namespace {

struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
struct SystemHandleTable {
    ULONG count;
    SystemHandleEntry entries[1];
};

}  // namespace

unsigned long handlesOf(DWORD processId) {
    using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto address = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    Query query = nullptr;
    static_assert(sizeof query == sizeof address);
    std::memcpy(&query, &address, sizeof query);
    if (query == nullptr) return 0;
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 20);
    ULONG length = 0;
    LONG status = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return 0;
    const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    // The table's owner field holds the id's low 16 bits only.
    unsigned long count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        if ((table->entries[i].ownerPid & 0xffff) == (processId & 0xffff)) ++count;
    }
    return count;
}

unsigned long ownHandles() {
    DWORD counted = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &counted) && counted > 0) return counted;
    // Handle values are multiples of 4 from 4 on, the lowest free one
    // first; far more than a test process holds.
    constexpr std::uintptr_t kHighest = 4 * 16384;
    unsigned long count = 0;
    for (std::uintptr_t value = 4; value <= kHighest; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

unsigned threadsOf(DWORD processId) {
    platform::win::UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    unsigned count = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == processId) ++count;
    }
    return count;
}

}  // namespace qvl_test
