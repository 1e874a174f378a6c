// Built into the test variants of the libraries only (QVL_FAULT_POINTS).
#include "platform/win/fault_point.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/fault_spec.h"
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

unsigned armLocked(Registry& r, std::string name, unsigned nth, DWORD code) {
    const unsigned id = r.nextId++;
    r.armed.push_back(Armed{id, std::move(name), nth, code});
    return id;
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
    const auto specs = parseFaultSpecs(text);
    if (!specs) return false;
    Registry& r = registry();
    const std::lock_guard<SlimLock> lock(r.mutex);
    for (const FaultSpec& spec : *specs) (void)armLocked(r, spec.name, spec.nth, spec.code);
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
    std::erase_if(r.armed, [this](const Armed& a) { return a.id == id_; });
}

namespace detail {

bool shouldFail(const char* markedName, DWORD& code) noexcept {
    const std::string_view name = std::string_view(markedName).substr(kMarker.size());
    Registry& r = registry();
    // Saved and restored: counting must not change the caller's last error.
    const DWORD lastError = ::GetLastError();
    const std::lock_guard<SlimLock> lock(r.mutex);
    ++r.reached[std::string(name)];
    bool fails = false;
    for (Armed& a : r.armed) {
        if (a.name != name) continue;
        ++a.calls;
        if (!fails && (a.nth == 0 || a.calls == a.nth)) {
            fails = true;
            code = a.code;
        }
    }
    ::SetLastError(lastError);
    return fails;
}

}  // namespace detail

}  // namespace platform::win::faults
