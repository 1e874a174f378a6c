// Built into the test variants of the libraries only (QVL_FAULT_POINTS).
#include "tests/win/support/faults/fault_control.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fault_text.h"
#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"

namespace platform::win::faults {

namespace {

// Each site's name, marked (see QVL_FAULT_MARKER), in the order of FaultSite.
constexpr const char* kMarkedNames[] = {
#define QVL_FAULT_SITE_NAME(name) QVL_FAULT_MARKER #name,
    QVL_FAULT_SITES(QVL_FAULT_SITE_NAME)
#undef QVL_FAULT_SITE_NAME
};
static_assert(std::size(kMarkedNames) == kFaultSiteCount);

constexpr std::string_view kMarker = QVL_FAULT_MARKER;

// The names arming text uses: without the marker.
const std::vector<std::string_view>& siteNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> unmarked;
        for (const char* marked : kMarkedNames) unmarked.push_back(std::string_view(marked).substr(kMarker.size()));
        return unmarked;
    }();
    return names;
}

std::size_t indexOf(FaultSite site) { return static_cast<std::size_t>(site); }

struct Armed {
    unsigned id;
    FaultSite site;
    unsigned nth;
    DWORD code;
    unsigned calls = 0;
    // For a stall: the events its ScopedStall owns.
    HANDLE held = nullptr;
    HANDLE released = nullptr;
};

// A slim lock, not std::mutex: the thread library makes an event for a
// mutex the first time two threads meet at it, and a test that counts the
// process's handles must not see the points' own.
class SlimLock {
public:
    void lock() noexcept { ::AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ::ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

struct Registry {
    SlimLock mutex;
    std::vector<Armed> armed;
    std::array<unsigned, kFaultSiteCount> reached{};
    unsigned nextId = 1;
};

Registry& registry() {
    static Registry* const instance = new Registry();  // points may be reached while the process ends
    return *instance;
}

unsigned armLocked(Registry& r, FaultSite site, unsigned nth, DWORD code, HANDLE held = nullptr,
                   HANDLE released = nullptr) {
    const unsigned id = r.nextId++;
    r.armed.push_back(Armed{id, site, nth, code, 0, held, released});
    return id;
}

void disarmLocked(Registry& r, unsigned id) {
    std::erase_if(r.armed, [id](const Armed& a) { return a.id == id; });
}

std::string environmentText() {
    wchar_t buffer[4096];
    const DWORD n = ::GetEnvironmentVariableW(L"QVL_FAULT_POINTS", buffer, sizeof buffer / sizeof buffer[0]);
    if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return {};
    return utf16ToUtf8(std::wstring_view(buffer, n));
}

// A service under Wine's service manager does not get the environment of
// whoever started it, so a file beside the executable arms it too.
std::string fileText() {
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring path = std::wstring(exe, n) + L".faults";
    const UniqueKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    char buffer[4096];
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return {};
    return std::string(buffer, got);
}

// Armed before main, for the whole process, so its first call is covered.
// A text that does not parse or names no site makes the process fail at
// once rather than run without the faults its test expects.
const bool armedAtStart = [] {
    for (const std::string& text : {environmentText(), fileText()}) {
        const auto parsed = faultsFromText(text);
        if (!parsed) ::ExitProcess(97);
        Registry& r = registry();
        const std::lock_guard<SlimLock> lock(r.mutex);
        // Armed for the process's life: no scope disarms them, so no id is kept.
        for (const Fault& fault : *parsed) (void)armLocked(r, fault.site, fault.nth, fault.code);
    }
    return true;
}();

}  // namespace

std::optional<std::vector<Fault>> faultsFromText(std::string_view text) {
    const std::vector<std::string_view>& names = siteNames();
    const auto armings = qvl_test::parseFaultText(text, names);
    if (!armings) return std::nullopt;
    std::vector<Fault> parsed;
    for (const qvl_test::FaultArming& arming : *armings) {
        const auto at = static_cast<unsigned>(std::find(names.begin(), names.end(), arming.name) - names.begin());
        parsed.push_back(Fault{static_cast<FaultSite>(at), arming.nth, arming.code});
    }
    return parsed;
}

unsigned reached(FaultSite site) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    return r.reached[indexOf(site)];
}

ScopedFault::ScopedFault(FaultSite site, unsigned nth, DWORD code)
    : ScopedFault(std::vector<Fault>{{site, nth, code}}) {}

ScopedFault::ScopedFault(const std::vector<Fault>& faults) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    for (const Fault& fault : faults) ids_.push_back(armLocked(r, fault.site, fault.nth, fault.code));
}

ScopedFault::~ScopedFault() {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    for (const unsigned id : ids_) disarmLocked(r, id);
}

ScopedStall::ScopedStall(FaultSite site, unsigned nth)
    : held_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), released_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    id_ = armLocked(r, site, nth, 0, held_, released_);
}

ScopedStall::~ScopedStall() {
    {
        Registry& r = registry();
        const std::lock_guard<SlimLock> lock(r.mutex);
        disarmLocked(r, id_);
    }
    release();
    // A held call may still be about to wait on them: they stay open.
}

bool ScopedStall::waitUntilHeld(DWORD milliseconds) const {
    return ::WaitForSingleObject(held_, milliseconds) == WAIT_OBJECT_0;
}

void ScopedStall::release() { ::SetEvent(released_); }

namespace detail {

bool shouldFail(FaultSite site, DWORD& code) noexcept {
    Registry& r = registry();
    // Saved and restored: counting must not change the caller's last error.
    const DWORD lastError = ::GetLastError();
    bool fails = false;
    HANDLE held = nullptr;
    HANDLE released = nullptr;
    {
        const std::lock_guard<SlimLock> lock(r.mutex);
        ++r.reached[indexOf(site)];
        for (Armed& a : r.armed) {
            if (a.site != site) continue;
            ++a.calls;
            if (a.nth != 0 && a.calls != a.nth) continue;
            if (a.held != nullptr) {
                held = a.held;
                released = a.released;
            } else if (!fails) {
                fails = true;
                code = a.code;
            }
        }
    }
    if (held != nullptr) {
        ::SetEvent(held);
        ::WaitForSingleObject(released, INFINITE);
    }
    ::SetLastError(lastError);
    return fails;
}

}  // namespace detail

}  // namespace platform::win::faults
