// Error values: failures travel beside results, nothing throws.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace platform {

// Ends the process at once, running nothing else (no handler, no
// destructor, no debugger): for a use that no caller can recover from, such
// as the value of a Result that holds an error. On Windows it is the
// system's fail fast (__fastfail, interrupt 0x29, which MinGW-w64 does not
// declare), which ends the process with STATUS_STACK_BUFFER_OVERRUN whatever
// handlers it has; elsewhere a trap.
[[noreturn]] inline void failFast() noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    __fastfail(7);  // FAST_FAIL_FATAL_APP_EXIT
#elif defined(_WIN32) && defined(__x86_64__)
    __asm__ volatile("int $0x29" : : "c"(7));  // FAST_FAIL_FATAL_APP_EXIT
    __builtin_trap();  // not reached: the system does not return from it
#else
    __builtin_trap();
#endif
}

// Whose numbering an error's code follows. The same number means different
// things in each (5 is "access denied" as a Win32 error, an exit status of 5
// or EIO as errno), so a code is never read without its kind.
enum class ErrorKind : std::uint8_t {
    none,        // no code: the message is all there is
    win32,       // a Win32 error code (GetLastError, a registry status)
    ntStatus,    // an NTSTATUS
    exitStatus,  // a process's exit status
    errnoValue,  // a C library errno value (the thread library's)
};

class ErrorCode {
public:
    constexpr ErrorCode() noexcept = default;

    [[nodiscard]] static constexpr ErrorCode win32(std::uint32_t value) noexcept { return {ErrorKind::win32, value}; }
    [[nodiscard]] static constexpr ErrorCode ntStatus(std::uint32_t value) noexcept {
        return {ErrorKind::ntStatus, value};
    }
    [[nodiscard]] static constexpr ErrorCode exitStatus(std::uint32_t value) noexcept {
        return {ErrorKind::exitStatus, value};
    }
    [[nodiscard]] static constexpr ErrorCode errnoValue(int value) noexcept {
        return {ErrorKind::errnoValue, static_cast<std::uint32_t>(value)};
    }

    [[nodiscard]] constexpr ErrorKind kind() const noexcept { return kind_; }
    [[nodiscard]] constexpr std::uint32_t value() const noexcept { return value_; }
    // The code, if it is a Win32 error: the only kind the service manager
    // and other Win32 interfaces may be handed as one.
    [[nodiscard]] constexpr std::optional<std::uint32_t> win32Value() const noexcept {
        if (kind_ != ErrorKind::win32) return std::nullopt;
        return value_;
    }

    friend constexpr bool operator==(ErrorCode, ErrorCode) noexcept = default;
    // "win32 5", "exit status 3", ...: how a failing test shows one.
    friend std::ostream& operator<<(std::ostream& os, ErrorCode code);

private:
    constexpr ErrorCode(ErrorKind kind, std::uint32_t value) noexcept : kind_(kind), value_(value) {}

    ErrorKind kind_ = ErrorKind::none;
    std::uint32_t value_ = 0;
};

// An error with a message text, never dropped unnoticed: a call whose error
// is ignored says so, and why. A default-constructed Error means "no
// error". `code` keeps the system's numeric code, with its kind, where there
// is one, so callers (exit codes, tests) need not parse the text.
class [[nodiscard]] Error {
public:
    Error() = default;

    [[nodiscard]] static Error withMessage(std::string message, ErrorCode code = {}) {
        Error e;
        e.failed_ = true;
        e.message_ = std::move(message);
        e.code_ = code;
        return e;
    }

    // The one error the host compares by identity: a context's cancellation.
    [[nodiscard]] static Error canceled() {
        Error e = withMessage("context canceled");
        e.canceled_ = true;
        return e;
    }

    [[nodiscard]] bool failed() const noexcept { return failed_; }
    explicit operator bool() const noexcept { return failed_; }
    [[nodiscard]] bool isCanceled() const noexcept { return canceled_; }
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] ErrorCode code() const noexcept { return code_; }

private:
    bool failed_ = false;
    bool canceled_ = false;
    std::string message_;
    ErrorCode code_;
};

// A value or the error that kept it from being made: always exactly one of
// the two. Asking an error for its value is a fault of the caller's that no
// one can handle, so it ends the process at once (as does making a Result
// of an Error that holds no error) instead of reading what is not there.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {  // NOLINT: implicit by design
        if (!std::get<1>(state_).failed()) failFast();
    }

    [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
    // The error; for a value, an Error that holds none.
    [[nodiscard]] const Error& error() const noexcept {
        static const Error none;
        const Error* held = std::get_if<1>(&state_);
        return held != nullptr ? *held : none;
    }
    [[nodiscard]] T& value() & { return *held(); }
    [[nodiscard]] const T& value() const& { return *held(); }
    [[nodiscard]] T&& value() && { return std::move(*held()); }

private:
    [[nodiscard]] T* held() noexcept {
        T* value = std::get_if<0>(&state_);
        if (value == nullptr) failFast();
        return value;
    }
    [[nodiscard]] const T* held() const noexcept {
        const T* value = std::get_if<0>(&state_);
        if (value == nullptr) failFast();
        return value;
    }

    std::variant<T, Error> state_;
};

}  // namespace platform
