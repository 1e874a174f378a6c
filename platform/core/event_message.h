// Turns one log message into the insertion strings of event-log reports.
// An insertion string ends at its first NUL and holds a bounded number of
// characters, so a message is cleaned of NULs and, when too long, reported
// as consecutive events.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The most UTF-16 code units the event log takes in one insertion string.
inline constexpr std::size_t kMaxInsertionStringLength = 31839;

// `message` read as UTF-8 (each invalid byte becomes U+FFFD) in UTF-16, with
// each NUL also shown as U+FFFD: a NUL would end the insertion string and
// lose the text after it.
[[nodiscard]] std::wstring insertionText(std::string_view message);

// Splits `text` into consecutive pieces of at most `maxLength` code units
// (at least 2), never between the two halves of a surrogate pair. An empty
// text is one empty piece: an empty message is still reported.
[[nodiscard]] std::vector<std::wstring> splitInsertionText(std::wstring_view text,
                                                           std::size_t maxLength = kMaxInsertionStringLength);

// Both steps: the insertion strings that report `message`, in order.
[[nodiscard]] std::vector<std::wstring> eventMessagePieces(std::string_view message,
                                                           std::size_t maxLength = kMaxInsertionStringLength);

}  // namespace platform
