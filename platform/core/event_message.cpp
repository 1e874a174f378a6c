#include "platform/core/event_message.h"

#include <algorithm>

#include "platform/core/utf.h"

namespace platform {

namespace {

constexpr wchar_t kReplacement = static_cast<wchar_t>(0xFFFD);

bool isHighSurrogate(wchar_t unit) {
    const auto u = static_cast<unsigned>(unit) & 0xFFFF;
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(wchar_t unit) {
    const auto u = static_cast<unsigned>(unit) & 0xFFFF;
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::wstring insertionText(std::string_view message) {
    std::wstring text = utf8ToUtf16(message);
    std::replace(text.begin(), text.end(), L'\0', kReplacement);
    return text;
}

std::vector<std::wstring> splitInsertionText(std::wstring_view text, std::size_t maxLength) {
    maxLength = std::max<std::size_t>(maxLength, 2);
    std::vector<std::wstring> pieces;
    do {
        std::size_t length = std::min(maxLength, text.size());
        if (length < text.size() && isHighSurrogate(text[length - 1]) && isLowSurrogate(text[length])) {
            --length;
        }
        pieces.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    } while (!text.empty());
    return pieces;
}

std::vector<std::wstring> eventMessagePieces(std::string_view message, std::size_t maxLength) {
    return splitInsertionText(insertionText(message), maxLength);
}

}  // namespace platform
