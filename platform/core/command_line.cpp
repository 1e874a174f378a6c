/*
 * Quotes each argument by the Windows parser's backslash rules and joins the results, so that an
 * empty argument still holds its place.
 */
#include "platform/core/command_line.h"

#include <cstddef>

namespace platform {

std::wstring quoteArgument(std::wstring_view argument) {
    if (argument.empty()) return L"\"\"";
    const bool hasSpace = argument.find_first_of(L" \t") != std::wstring_view::npos;
    const bool hasQuote = argument.find(L'"') != std::wstring_view::npos;
    if (!hasSpace && !hasQuote) return std::wstring(argument);

    std::wstring out;
    out.reserve(argument.size() + 8);
    if (hasSpace) out.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            // The run before the quote is already in `out`; this adds as many again and one for
            // the quote, so `a\"b` becomes `a\\\"b`.
            if (c == L'"') out.append(backslashes + 1, L'\\');
            // Only an unbroken run right before a quote needs doubling.
            backslashes = 0;
        }
        out.push_back(c);
    }
    if (hasSpace) {
        // The closing quote must not be read as escaped.
        out.append(backslashes, L'\\');
        out.push_back(L'"');
    }
    return out;
}

std::wstring buildCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(L' ');
        line += quoteArgument(arguments[i]);
    }
    return line;
}

}  // namespace platform
