#include "platform/win/console_sink.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/write_all.h"
#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

namespace {

// Most lines fit here; only a longer one costs an allocation.
constexpr std::size_t kStackLine = 2048;

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The parts of "<name>.<level>(<id>): <message>\n" and their size.
struct LineParts {
    LineParts(std::string_view sinkName, std::string_view levelWord, std::uint32_t eventId, std::string_view text)
        : name(sinkName), level(levelWord), message(text) {
        idSize = static_cast<std::size_t>(std::to_chars(id.data(), id.data() + id.size(), eventId).ptr - id.data());
        size = name.size() + level.size() + idSize + message.size() + 6;
    }

    // Writes the line to `out`, which holds `size` bytes.
    void writeTo(char* out) const {
        char* at = put(out, name);
        at = put(at, ".");
        at = put(at, level);
        at = put(at, "(");
        at = put(at, std::string_view(id.data(), idSize));
        at = put(at, "): ");
        at = put(at, message);
        *at = '\n';
    }

    std::string_view name;
    std::string_view level;
    std::string_view message;
    std::array<char, 10> id{};
    std::size_t idSize = 0;
    std::size_t size = 0;
};

}  // namespace

std::string consoleLine(std::string_view name, std::string_view level, std::uint32_t eventId,
                        std::string_view message) {
    const LineParts parts(name, level, eventId, message);
    std::string line(parts.size, '\0');
    parts.writeTo(line.data());
    return line;
}

ConsoleSink::ConsoleSink(std::string name, HANDLE output) : name_(std::move(name)), output_(output) {
    ::InitializeCriticalSection(&writing_);
}

ConsoleSink::~ConsoleSink() { ::DeleteCriticalSection(&writing_); }

platform::Error ConsoleSink::Info(std::uint32_t eventId, std::string_view message) {
    return writeLine("info", eventId, message);
}

platform::Error ConsoleSink::Error(std::uint32_t eventId, std::string_view message) {
    return writeLine("error", eventId, message);
}

platform::Error ConsoleSink::Close() { return {}; }

platform::Error writeAllTo(HANDLE output, std::string_view bytes) {
    DWORD failure = 0;
    const WriteEnd end = writeAll(bytes, [&](std::string_view rest) -> std::optional<std::size_t> {
        DWORD written = 0;
        if (!QVL_FAULT_POINT(FaultSite::ConsoleWrite, FALSE,
                             ::WriteFile(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr))) {
            failure = ::GetLastError();
            return std::nullopt;
        }
        return written;
    });
    // A write may take fewer bytes than it was given (a non-blocking pipe
    // that is full); the rest is written on, and bytes cut short are a
    // failure, not a success.
    if (end == WriteEnd::Failed) return systemError(failure);
    if (end == WriteEnd::Stalled) return systemError(ERROR_WRITE_FAULT);
    return {};
}

namespace {

// Held across the writes of a line: should the system split a large write,
// the parts of two lines still never mix. Taking and leaving an uncontended
// critical section is one interlocked operation each, with no call into the
// system (Wine's SRW locks make a wake-up call on every release); a thread
// that finds it taken waits without spinning.
class LineLock {
public:
    explicit LineLock(CRITICAL_SECTION& section) : section_(section) { ::EnterCriticalSection(&section_); }
    ~LineLock() { ::LeaveCriticalSection(&section_); }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

}  // namespace

platform::Error ConsoleSink::writeLine(std::string_view level, std::uint32_t eventId, std::string_view message) {
    if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) {
        return systemError(ERROR_INVALID_HANDLE);
    }
    const LineParts parts(name_, level, eventId, message);
    if (parts.size > std::numeric_limits<DWORD>::max()) return systemError(ERROR_INVALID_PARAMETER);
    std::array<char, kStackLine> onStack;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before use
    std::unique_ptr<char[]> onHeap;
    char* const line =
        parts.size <= onStack.size() ? onStack.data() : (onHeap = std::make_unique<char[]>(parts.size)).get();
    parts.writeTo(line);
    const LineLock lock(writing_);
    return writeAllTo(output_, std::string_view(line, parts.size));
}

}  // namespace platform::win
