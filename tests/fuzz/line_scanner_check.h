// The line scanner's promises, checked on one input. Shared by the fuzz
// target and by the test that replays the fuzzer's saved inputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/line_scanner.h"
#include "tests/fuzz/utf_check.h"

namespace fuzzcheck {

// Serves a text in reads of the sizes `nextSize` gives, each cut to the
// buffer and to what is left; a size of 0 is a read with no data yet, as a
// pipe read without waiting may have.
class TextSource final : public platform::ByteSource {
public:
    TextSource(std::string_view text, std::function<std::size_t()> nextSize)
        : text_(text), nextSize_(std::move(nextSize)) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
        const std::size_t want = nextSize_();
        if (want == 0) return kNoDataYet;
        const std::size_t n = std::min({capacity, want, text_.size() - pos_});
        std::copy_n(text_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::function<std::size_t()> nextSize_;
    std::size_t pos_ = 0;
};

// Read sizes from a seed: 1 to 97 bytes, and about one read in four with no
// data yet.
inline std::function<std::size_t()> seededReadSizes(std::uint32_t seed) {
    return [state = seed | 1u]() mutable -> std::size_t {
        state = state * 1664525u + 1013904223u;
        if (((state >> 8) & 3u) == 0) return 0;
        return 1 + (state >> 16) % 97;
    };
}

// The length of the first piece of `line`: as many whole well-formed UTF-8
// sequences and single other bytes as fit in `maxLine`, walking forward
// from the piece's start; a sequence too long for any piece is cut.
inline std::size_t referencePieceLength(std::string_view line, std::size_t maxLine) {
    std::size_t end = 0;
    while (end < line.size()) {
        const std::size_t n = std::max<std::size_t>(wellFormedLength(line, end), 1);
        if (end + n > maxLine) break;
        end += n;
    }
    return end == 0 ? std::min(maxLine, line.size()) : end;
}

struct ExpectedPiece {
    std::string_view text;
    std::size_t line;  // index of the line it belongs to
};

// The lines the scanner must yield: the text of each line, cut into pieces
// when longer than `maxLine`.
inline std::vector<ExpectedPiece> expectedLines(std::string_view text, std::size_t maxLine) {
    std::vector<ExpectedPiece> pieces;
    std::size_t start = 0;
    for (std::size_t index = 0; start < text.size(); ++index) {
        const std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
        std::string_view line = text.substr(start, end - start);
        if (line.empty()) pieces.push_back({line, index});
        while (!line.empty()) {
            const std::size_t length = referencePieceLength(line, maxLine);
            pieces.push_back({line.substr(0, length), index});
            line.remove_prefix(length);
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return pieces;
}

// Each line's pieces, converted one by one, read as the whole line does:
// none ends inside a well-formed sequence. Only a piece too short for one
// sequence (under 4 bytes) may have to split it.
inline std::string checkPiecesConvertAsTheLine(const std::vector<ExpectedPiece>& pieces) {
    for (std::size_t i = 0; i < pieces.size();) {
        std::string line;
        std::wstring converted;
        std::size_t k = i;
        bool valid = true;
        for (; k < pieces.size() && pieces[k].line == pieces[i].line; ++k) {
            line.append(pieces[k].text);
            converted += referenceUtf8ToUtf16(pieces[k].text, valid);
        }
        if (converted != referenceUtf8ToUtf16(line, valid)) {
            return "the pieces of line " + std::to_string(pieces[i].line) + " convert otherwise than the line";
        }
        i = k;
    }
    return {};
}

// Input layout: byte 0 picks the longest piece, bytes 1-2 the read sizes,
// the rest is the stream. Returns what went wrong, or nothing.
inline std::string checkLineScanner(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return {};
    const std::size_t maxLine = data[0] == 0xFF ? platform::LineScanner::kMaxLine : data[0] % 64;
    const auto seed = static_cast<std::uint32_t>(data[1] | (data[2] << 8));
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::size_t effectiveMax = maxLine == 0 ? 1 : maxLine;

    TextSource source(text, seededReadSizes(seed));
    platform::LineScanner scanner(source, maxLine);
    const auto expected = expectedLines(text, effectiveMax);
    std::size_t count = 0;
    std::size_t yieldedBytes = 0;
    // Each round reads at least once, so the rounds are bounded.
    for (std::size_t rounds = 0; !scanner.ended(); ++rounds) {
        if (rounds > 4 * text.size() + 16) return "the stream never ends";
        while (scanner.next()) {
            const std::string_view line = scanner.line();
            if (line.size() > effectiveMax) return "a line is longer than the maximum";
            if (count >= expected.size()) return "more lines than the text holds";
            if (line != expected[count].text) return "line " + std::to_string(count) + " differs";
            yieldedBytes += line.size();
            ++count;
        }
    }
    if (count != expected.size()) return "lines are missing";
    std::size_t textBytes = 0;
    for (const auto& piece : expected) textBytes += piece.text.size();
    if (yieldedBytes != textBytes) return "bytes were lost";
    if (effectiveMax >= 4) return checkPiecesConvertAsTheLine(expected);
    return {};
}

}  // namespace fuzzcheck
