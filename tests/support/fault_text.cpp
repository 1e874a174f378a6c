/*
 * Turns comma-separated entries of a site and two numbers, joined by colons, into armings, and
 * gives nullopt for a malformed text instead of part of the list. parseFaultText cuts the text at
 * the commas; parseEntry checks the site against the given ones and reads the numbers. A blank
 * text is no error and gives an empty list.
 */
#include "tests/support/fault_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qvl_test {

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, bool allowHex) {
    // 0x20 gives 32 where hex is allowed, while a bare 0x is read as decimal and fails on the x
    // left over. For these unsigned types from_chars takes no blank or sign and reports overflow,
    // so 4294967296 is refused as a 32-bit code.
    int base = 10;
    if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<FaultArming> parseEntry(std::string_view entry, std::span<const std::string_view> sites) {
    const auto first = entry.find(':');
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    if (std::find(sites.begin(), sites.end(), entry.substr(0, first)) == sites.end()) return std::nullopt;
    const auto second = entry.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto nth = parseNumber<unsigned>(entry.substr(first + 1, second - first - 1), false);
    const auto code = parseNumber<std::uint32_t>(entry.substr(second + 1), true);
    if (!nth || !code) return std::nullopt;
    return FaultArming{std::string(entry.substr(0, first)), *nth, *code};
}

}  // namespace

std::optional<std::vector<FaultArming>> parseFaultText(std::string_view text,
                                                     std::span<const std::string_view> sites) {
    std::vector<FaultArming> armings;
    text = trim(text);
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto entry = parseEntry(trim(text.substr(0, comma)), sites);
        if (!entry) return std::nullopt;
        armings.push_back(*entry);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        // Without this check a text ending in a comma would leave nothing to read, end the loop
        // and pass.
        if (trim(text).empty()) return std::nullopt;  // a trailing comma
    }
    return armings;
}

}  // namespace qvl_test
