// Built into the test variants of the libraries only (QVL_FAULT_POINTS).
#include "platform/win/fault_point.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/fault_text.h"
#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"

namespace platform::win::faults {

namespace {

struct Armed {
    unsigned id;
    std::string name;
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
    std::map<std::string, unsigned, std::less<>> reached;
    unsigned nextId = 1;
};

Registry& registry() {
    static Registry* const instance = new Registry();  // points may be reached while the process ends
    return *instance;
}

unsigned armLocked(Registry& r, std::string name, unsigned nth, DWORD code, HANDLE held = nullptr,
                   HANDLE released = nullptr) {
    const unsigned id = r.nextId++;
    r.armed.push_back(Armed{id, std::move(name), nth, code, 0, held, released});
    return id;
}

void disarmLocked(Registry& r, unsigned id) {
    std::erase_if(r.armed, [id](const Armed& a) { return a.id == id; });
}

constexpr std::string_view kMarker = QVL_FAULT_MARKER;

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

// Armed before main, so the first call of the process is covered. A text
// that does not parse makes the process fail at once rather than run
// without the faults its test expects.
const bool armedAtStart = [] {
    for (const std::string& text : {environmentText(), fileText()}) {
        if (!armFromText(text)) ::ExitProcess(97);
    }
    return true;
}();

}  // namespace

void arm(const char* name, unsigned nth, DWORD code) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    (void)armLocked(r, name, nth, code);
}

void disarmAll() {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    r.armed.clear();
}

bool armFromText(std::string_view text) {
    const auto armings = parseFaultText(text);
    if (!armings) return false;
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    for (const FaultArming& arming : *armings) (void)armLocked(r, arming.name, arming.nth, arming.code);
    return true;
}

unsigned reached(const char* name) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    const auto found = r.reached.find(std::string_view(name));
    return found == r.reached.end() ? 0 : found->second;
}

ScopedFault::ScopedFault(const char* name, unsigned nth, DWORD code) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    id_ = armLocked(r, name, nth, code);
}

ScopedFault::~ScopedFault() {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    disarmLocked(r, id_);
}

ScopedStall::ScopedStall(const char* name, unsigned nth)
    : held_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), released_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    id_ = armLocked(r, name, nth, 0, held_, released_);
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

bool shouldFail(const char* markedName, DWORD& code) noexcept {
    const std::string_view name = std::string_view(markedName).substr(kMarker.size());
    Registry& r = registry();
    // Saved and restored: counting must not change the caller's last error.
    const DWORD lastError = ::GetLastError();
    bool fails = false;
    HANDLE held = nullptr;
    HANDLE released = nullptr;
    {
        const std::lock_guard<SlimLock> lock(r.mutex);
        ++r.reached[std::string(name)];
        for (Armed& a : r.armed) {
            if (a.name != name) continue;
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
