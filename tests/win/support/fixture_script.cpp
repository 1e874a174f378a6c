#include "tests/win/support/fixture_script.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/utf.h"

namespace qvl_test {

std::vector<std::string> fixtureSteps(std::string_view script) {
    std::vector<std::string> steps;
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) steps.emplace_back(line);
    }
    return steps;
}

std::vector<std::wstring> fixtureArguments(std::string_view script) {
    std::vector<std::wstring> arguments;
    for (const std::string& step : fixtureSteps(script)) arguments.push_back(platform::utf8ToUtf16(step));
    return arguments;
}

std::string numberedLine(std::string_view tag, unsigned index) {
    char head[32];
    const int n = std::snprintf(head, sizeof head, "%.*s %010u ", static_cast<int>(tag.size()), tag.data(), index);
    std::string line(head, static_cast<std::size_t>(n));
    line.append(59 - line.size(), 'x');
    return line;
}

std::string longLine(std::size_t size) {
    std::string line(size, '\0');
    for (std::size_t i = 0; i < size; ++i) line[i] = static_cast<char>('a' + (i % 26));
    return line;
}

unsigned long numberAfter(const std::string& line, const std::string& prefix) {
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
}

}  // namespace qvl_test
