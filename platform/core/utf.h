// Conversions between UTF-8 and UTF-16. Wide strings hold UTF-16 code units
// on every platform, so these also run (and are tested) off Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length of the well-formed UTF-8 sequence that starts at `bytes[i]`,
// or 0 when none starts there (the conversion below then replaces that one
// byte).
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i);

// Where to end a piece of at most `limit` bytes of `text` so that no
// well-formed sequence is split: `limit`, or up to 3 bytes less when a
// sequence would straddle it. `text` holds the bytes after the piece that
// are known (3 are enough to tell). A sequence that begins the piece and is
// longer than `limit` is split all the same: a piece is never empty. Cut so,
// each piece converts to exactly its part of the whole text's conversion.
[[nodiscard]] std::size_t utf8PieceLength(std::string_view text, std::size_t limit);

// Reads `bytes` as UTF-8. Each byte that is not part of a valid sequence
// (stray continuation bytes, truncated sequences, overlong forms, encoded
// surrogates, code points above U+10FFFF) becomes U+FFFD.
[[nodiscard]] std::wstring utf8ToUtf16(std::string_view bytes);

// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::wstring_view text);

}  // namespace platform
