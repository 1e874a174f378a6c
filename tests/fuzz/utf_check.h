// The UTF-8 to UTF-16 conversion's promises, checked on one input. Shared
// by the fuzz target and by the test that replays the fuzzer's saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/utf.h"

namespace fuzzcheck {

inline bool isHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A second decoder, written from the table of well-formed byte sequences
// rather than from the bit patterns: the length of the well-formed sequence
// at `i`, or 0.
inline std::size_t wellFormedLength(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100u; };
    const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    const unsigned b0 = at(0);
    if (b0 <= 0x7F) return 1;
    if (in(b0, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    std::size_t length = 0;
    if (in(b0, 0xE0, 0xEF)) {
        length = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (in(b0, 0xF0, 0xF4)) {
        length = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (!in(at(1), lo, hi)) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!in(at(k), 0x80, 0xBF)) return 0;
    }
    return length;
}

inline std::wstring referenceUtf8ToUtf16(std::string_view s, bool& valid) {
    std::wstring out;
    valid = true;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = wellFormedLength(s, i);
        if (n == 0) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            valid = false;
            ++i;
            continue;
        }
        static constexpr unsigned kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        std::uint32_t cp = static_cast<unsigned char>(s[i]) & kLeadMask[n];
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += n;
    }
    return out;
}

// Returns what went wrong, or nothing.
inline std::string checkUtf(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring text = platform::utf8ToUtf16(bytes);

    // Every byte yields at most one unit, and four bytes at least one.
    if (text.size() > bytes.size()) return "more UTF-16 units than bytes";
    if (4 * text.size() < bytes.size()) return "fewer UTF-16 units than a quarter of the bytes";

    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<std::uint32_t>(text[i]);
        if (u > 0xFFFF) return "a unit beyond 16 bits";
        if (isHighSurrogate(u)) {
            if (i + 1 >= text.size() || !isLowSurrogate(static_cast<std::uint32_t>(text[i + 1]))) {
                return "an unpaired high surrogate";
            }
            ++i;
        } else if (isLowSurrogate(u)) {
            return "an unpaired low surrogate";
        }
    }

    bool valid = false;
    if (text != referenceUtf8ToUtf16(bytes, valid)) return "differs from the reference decoder";

    const std::string back = platform::utf16ToUtf8(text);
    if (valid && back != bytes) return "valid input did not survive the round trip";
    if (!valid && back == bytes) return "invalid input came back unchanged";
    if (platform::utf8ToUtf16(back) != text) return "the conversion back is not stable";
    return {};
}

}  // namespace fuzzcheck
