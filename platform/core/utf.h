// Conversions between UTF-8 and UTF-16. Wide strings hold UTF-16 code units
// on every platform, so these also run (and are tested) off Windows.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Reads `bytes` as UTF-8. Each byte that is not part of a valid sequence
// (stray continuation bytes, truncated sequences, overlong forms, encoded
// surrogates, code points above U+10FFFF) becomes U+FFFD.
[[nodiscard]] std::wstring utf8ToUtf16(std::string_view bytes);

// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::wstring_view text);

}  // namespace platform
