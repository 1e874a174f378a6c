// The line scanner's promises, checked on one input. Shared by the fuzz
// target and by the test that replays the fuzzer's saved inputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/line_scanner.h"

namespace fuzzcheck {

// Serves the stream in reads whose sizes come from a seed.
class ChunkedSource final : public platform::ByteSource {
public:
    ChunkedSource(std::string_view text, std::uint32_t seed) : text_(text), state_(seed | 1u) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
        state_ = state_ * 1664525u + 1013904223u;
        const std::size_t want = 1 + (state_ >> 16) % 97;
        const std::size_t n = std::min({capacity, want, text_.size() - pos_});
        std::copy_n(text_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::uint32_t state_;
    std::size_t pos_ = 0;
};

// The lines the scanner must yield: the text of each line, cut into pieces
// of `maxLine` bytes when longer.
inline std::vector<std::string_view> expectedLines(std::string_view text, std::size_t maxLine) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
        std::string_view line = text.substr(start, end - start);
        if (line.empty()) lines.push_back(line);
        while (!line.empty()) {
            lines.push_back(line.substr(0, maxLine));
            line.remove_prefix(std::min(maxLine, line.size()));
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Input layout: byte 0 picks the longest piece, bytes 1-2 the read sizes,
// the rest is the stream. Returns what went wrong, or nothing.
inline std::string checkLineScanner(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return {};
    const std::size_t maxLine = data[0] == 0xFF ? platform::LineScanner::kMaxLine : data[0] % 64;
    const auto seed = static_cast<std::uint32_t>(data[1] | (data[2] << 8));
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::size_t effectiveMax = maxLine == 0 ? 1 : maxLine;

    ChunkedSource source(text, seed);
    platform::LineScanner scanner(source, maxLine);
    const auto expected = expectedLines(text, effectiveMax);
    std::size_t count = 0;
    std::size_t yieldedBytes = 0;
    while (scanner.next()) {
        const std::string_view line = scanner.line();
        if (line.size() > effectiveMax) return "a line is longer than the maximum";
        if (count >= expected.size()) return "more lines than the text holds";
        if (line != expected[count]) return "line " + std::to_string(count) + " differs";
        yieldedBytes += line.size();
        ++count;
    }
    if (count != expected.size()) return "lines are missing";
    std::size_t textBytes = 0;
    for (auto l : expected) textBytes += l.size();
    if (yieldedBytes != textBytes) return "bytes were lost";
    return {};
}

}  // namespace fuzzcheck
