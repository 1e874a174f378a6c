#include "platform/win/console_sink.h"

#include <array>
#include <atomic>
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

std::string consoleLine(std::string_view name, std::string_view level, std::uint32_t eventId,
                        std::string_view message) {
    std::string line;
    line.reserve(name.size() + level.size() + message.size() + 20);
    line.append(name).append(".").append(level).append("(").append(std::to_string(eventId)).append("): ");
    line.append(message).append("\n");
    return line;
}

ConsoleSink::ConsoleSink(std::string name, HANDLE output) : name_(std::move(name)), output_(output) {}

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

// Most lines fit here; only a longer one costs an allocation.
constexpr std::size_t kStackLine = 2048;

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The sink's lock, taken for every line: one atomic exchange while no
// other thread writes, which is nearly always (the relay is the only writer
// for most of a run; Wine's SRW locks and mutexes cost a wake-up call on
// each release). A thread that finds it taken waits a millisecond at a
// time.
class LineLock {
public:
    explicit LineLock(std::atomic<bool>& busy) : busy_(busy) {
        while (busy_.exchange(true, std::memory_order_acquire)) ::Sleep(1);
    }
    ~LineLock() { busy_.store(false, std::memory_order_release); }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    std::atomic<bool>& busy_;
};

}  // namespace

platform::Error ConsoleSink::writeLine(std::string_view level, std::uint32_t eventId, std::string_view message) {
    if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) {
        return systemError(ERROR_INVALID_HANDLE);
    }
    std::array<char, 10> id{};
    const std::string_view idText(id.data(), static_cast<std::size_t>(
                                                  std::to_chars(id.data(), id.data() + id.size(), eventId).ptr - id.data()));
    const std::size_t size = name_.size() + level.size() + idText.size() + message.size() + 6;
    if (size > std::numeric_limits<DWORD>::max()) return systemError(ERROR_INVALID_PARAMETER);
    std::array<char, kStackLine> onStack;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before use
    std::unique_ptr<char[]> onHeap;
    char* const line = size <= onStack.size() ? onStack.data() : (onHeap = std::make_unique<char[]>(size)).get();
    char* at = put(line, name_);
    at = put(at, ".");
    at = put(at, level);
    at = put(at, "(");
    at = put(at, idText);
    at = put(at, "): ");
    at = put(at, message);
    *at = '\n';
    // Held across the writes: should the system split a large write, the
    // parts of two lines still never mix.
    const LineLock lock(writing_);
    return writeAllTo(output_, std::string_view(line, size));
}

}  // namespace platform::win
