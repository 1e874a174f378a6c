// Error values: failures travel beside results, nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// An error with a message text, never dropped unnoticed: a call whose error
// is ignored says so, and why. A default-constructed Error means "no
// error". `code` keeps the system's numeric code where there is one, so
// callers (exit codes, tests) need not parse the text.
class [[nodiscard]] Error {
public:
    Error() = default;

    [[nodiscard]] static Error withMessage(std::string message, std::uint32_t code = 0) {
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
    [[nodiscard]] std::uint32_t code() const noexcept { return code_; }

private:
    bool failed_ = false;
    bool canceled_ = false;
    std::string message_;
    std::uint32_t code_ = 0;
};

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    [[nodiscard]] bool ok() const noexcept { return value_.has_value(); }
    [[nodiscard]] const Error& error() const noexcept { return error_; }
    [[nodiscard]] T& value() & { return *value_; }
    [[nodiscard]] const T& value() const& { return *value_; }
    [[nodiscard]] T&& value() && { return std::move(*value_); }

private:
    std::optional<T> value_;
    Error error_;
};

}  // namespace platform
