// The output pipes against other local users: names no one can take first,
// and a server end that only SYSTEM and the host's own account may open.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/pipe_name.h"
#include "platform/core/utf.h"
#include "platform/win/pipe.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/job_process.h"

// After <windows.h>, which the headers above include.
#include <aclapi.h>

namespace qvl_test {
namespace {

using platform::win::FaultSite;
using platform::win::UniqueKernelHandle;

constexpr platform::win::OverlappedPipeSites kSites{FaultSite::StdoutPipeServer, FaultSite::StdoutPipeClient};

// Names the pipes of this process would have had when they were counted
// from 1: far more than one test's pipes, whichever tests ran before.
constexpr unsigned kSquattedNames = 200;

std::wstring countedName(unsigned n) {
    return L"\\\\.\\pipe\\quarvel-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n);
}

// Reads from `pipe` until "ready" and a line end came, or the writer is gone.
bool readReady(HANDLE pipe) {
    std::string got;
    char buffer[64];
    DWORD n = 0;
    while (got.find("ready\n") == std::string::npos && ::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) {
        got.append(buffer, n);
    }
    return got.find("ready\n") != std::string::npos;
}

// The squatter fixture holding this process's counted names, ended with
// its job at the end of the scope.
class Squatter {
public:
    Squatter() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        UniqueKernelHandle read;
        UniqueKernelHandle write;
        if (!::CreatePipe(read.put(), write.put(), &inheritable, 0)) return;
        process_ = JobProcess::start(fixturePath(L"pipe_squatter.exe"),
                                     std::to_wstring(::GetCurrentProcessId()) + L" " + std::to_wstring(kSquattedNames),
                                     {nullptr, write.get(), nullptr});
        write.reset();  // so the read ends if the squatter does
        ready_ = process_.started() && readReady(read.get());
    }
    [[nodiscard]] bool ready() const { return ready_; }

private:
    JobProcess process_;
    bool ready_ = false;
};

bool relaysOneWrite(const platform::win::Pipe& pipe) {
    DWORD n = 0;
    if (!::WriteFile(pipe.write.get(), "line\n", 5, &n, nullptr) || n != 5) return false;
    OVERLAPPED overlapped{};
    UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.get();
    char buffer[16];
    if (!::ReadFile(pipe.read.get(), buffer, sizeof buffer, nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    return ::GetOverlappedResult(pipe.read.get(), &overlapped, &n, TRUE) && std::string(buffer, n) == "line\n";
}

TEST(OutputPipe, NamesTakenInAdvanceDoNotStopItsCreation) {
    const Squatter squatter;
    ASSERT_TRUE(squatter.ready()) << "the squatter could not take the names";
    // The names are taken: a pipe named by counting would not be made.
    const UniqueKernelHandle counted(::CreateNamedPipeW(countedName(1).c_str(),
                                                        PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                                        PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
    ASSERT_FALSE(counted) << "the squatter does not hold the counted names";

    std::vector<platform::win::Pipe> pipes;
    for (int i = 0; i < 3; ++i) {
        auto pipe = platform::win::createOverlappedReadPipe(kSites);
        ASSERT_TRUE(pipe.ok()) << "pipe " << i << ": " << pipe.error().message();
        EXPECT_TRUE(relaysOneWrite(pipe.value())) << "pipe " << i;
        pipes.push_back(std::move(pipe).value());
    }
}

// The pipe's full name, from its handle ("\\.\pipe\" and the name).
std::wstring pipeName(HANDLE pipe) {
    std::vector<unsigned char> info(sizeof(FILE_NAME_INFO) + 512 * sizeof(wchar_t));
    if (!::GetFileInformationByHandleEx(pipe, FileNameInfo, info.data(), static_cast<DWORD>(info.size()))) return {};
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(info.data());
    return L"\\\\.\\pipe" + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

// The host reads only what comes through the writing end it opened itself.
TEST(OutputPipe, NoOtherWriterCanConnect) {
    auto pipe = platform::win::createOverlappedReadPipe(kSites);
    ASSERT_TRUE(pipe.ok()) << pipe.error().message();
    const std::wstring name = pipeName(pipe.value().read.get());
    ASSERT_NE(name.find(L"quarvel-output-"), std::wstring::npos) << "no name read back";
    const UniqueKernelHandle other(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = ::GetLastError();
    EXPECT_FALSE(other) << "a second writer connected";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));
    EXPECT_TRUE(relaysOneWrite(pipe.value()));
}

// --- Who the server end lets in: its DACL, read back.

struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

std::vector<unsigned char> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<unsigned char> sid(size);
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

std::vector<unsigned char> ownAccountSid() {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    std::vector<unsigned char> user(512);
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

// The SIDs of the DACL's entries, in order, and their kinds.
struct DaclEntries {
    bool present = false;    // a DACL at all (none would let everyone in)
    bool protectedFromInheritance = false;
    std::vector<std::vector<unsigned char>> allowed;
    unsigned otherEntries = 0;  // entries that are not plain allows
};

DaclEntries serverEndDacl() {
    DaclEntries entries;
    auto pipe = platform::win::createOverlappedReadPipe(kSites);
    if (!pipe.ok()) return entries;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(pipe.value().read.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return entries;
    }
    const LocalMemory owned(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        entries.protectedFromInheritance = (control & SE_DACL_PROTECTED) != 0;
    }
    if (dacl == nullptr) return entries;
    entries.present = true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ++entries.otherEntries;
            continue;
        }
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        const auto* bytes = static_cast<const unsigned char*>(sid);
        entries.allowed.emplace_back(bytes, bytes + ::GetLengthSid(sid));
    }
    return entries;
}

TEST(OutputPipe, ServerEndAllowsOnlySystemAndTheOwnAccount) {
    const DaclEntries dacl = serverEndDacl();
    ASSERT_TRUE(dacl.present) << "no DACL read back: everyone may open the pipe";
    EXPECT_TRUE(dacl.protectedFromInheritance);
    EXPECT_EQ(dacl.otherEntries, 0u);
    const std::vector<std::vector<unsigned char>> expected{wellKnownSid(WinLocalSystemSid), ownAccountSid()};
    EXPECT_EQ(dacl.allowed, expected);
}

struct ForbiddenCase {
    const char* name;
    WELL_KNOWN_SID_TYPE sid;
};

void PrintTo(const ForbiddenCase& c, std::ostream* os) { *os << c.name; }

class OutputPipeDacl : public ::testing::TestWithParam<ForbiddenCase> {};

TEST_P(OutputPipeDacl, HoldsNoEntryForTheGroup) {
    const DaclEntries dacl = serverEndDacl();
    ASSERT_TRUE(dacl.present);
    const std::vector<unsigned char> group = wellKnownSid(GetParam().sid);
    ASSERT_FALSE(group.empty());
    for (const auto& allowed : dacl.allowed) EXPECT_NE(allowed, group);
}

INSTANTIATE_TEST_SUITE_P(Groups, OutputPipeDacl,
                         ::testing::Values(ForbiddenCase{"Everyone", WinWorldSid},
                                           ForbiddenCase{"Anonymous", WinAnonymousSid},
                                           ForbiddenCase{"AuthenticatedUsers", WinAuthenticatedUserSid},
                                           ForbiddenCase{"Users", WinBuiltinUsersSid},
                                           ForbiddenCase{"Interactive", WinInteractiveSid}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The name of the object `handle` refers to, as the system keeps it
// ("\Device\NamedPipe\..."); empty if it cannot be read.
std::wstring objectName(HANDLE handle) {
    struct NameInformation {
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    };
    using Query = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    const auto address = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject");
    Query query = nullptr;
    static_assert(sizeof query == sizeof address);
    std::memcpy(&query, &address, sizeof query);
    if (query == nullptr) return {};
    constexpr ULONG kObjectNameInformation = 1;
    alignas(NameInformation) unsigned char buffer[4096];
    ULONG length = 0;
    if (query(handle, kObjectNameInformation, buffer, sizeof buffer, &length) != 0) return {};
    const auto* name = reinterpret_cast<const NameInformation*>(buffer);
    return std::wstring(name->buffer, name->length / sizeof(wchar_t));
}

// The random part of the output pipes' names, as the pipes themselves
// carry them: each of its bits differs between some two of many pipes, so
// none is fixed (a generator seeded alike, bytes left unfilled, a part of
// the name not taken from the random bytes).
TEST(OutputPipeName, EveryRandomBitVariesAcrossPipes) {
    constexpr std::size_t kPipes = 64;
    const std::wstring prefix =
        L"\\Device\\NamedPipe\\quarvel-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    std::vector<std::wstring> randomParts;
    for (std::size_t i = 0; i < kPipes; ++i) {
        auto pipe = platform::win::createOverlappedReadPipe(kSites);
        ASSERT_TRUE(pipe.ok()) << pipe.error().message();
        const std::wstring name = objectName(pipe.value().read.get());
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << platform::utf16ToUtf8(name);
        randomParts.push_back(name.substr(prefix.size()));
        ASSERT_EQ(randomParts.back().size(), 2 * platform::kPipeNameRandomBytes) << platform::utf16ToUtf8(name);
    }
    const auto nibble = [](wchar_t digit) -> unsigned {
        return digit <= L'9' ? static_cast<unsigned>(digit - L'0') : static_cast<unsigned>(digit - L'a' + 10);
    };
    for (std::size_t position = 0; position < randomParts.front().size(); ++position) {
        for (unsigned bit = 0; bit < 4; ++bit) {
            std::size_t set = 0;
            for (const std::wstring& part : randomParts) set += (nibble(part[position]) >> bit) & 1U;
            EXPECT_TRUE(set != 0 && set != kPipes) << "hex digit " << position << " bit " << bit << " is fixed";
        }
    }
}

}  // namespace
}  // namespace qvl_test
