#include "platform/core/line_scanner.h"

#include <cstring>

#include "platform/core/utf.h"

namespace platform {

namespace {

// The longest well-formed UTF-8 sequence is 4 bytes, so 3 bytes past a cut
// tell whether one straddles it.
constexpr std::size_t kLookahead = 3;

}  // namespace

LineScanner::LineScanner(ByteSource& source, std::size_t maxLine)
    : source_(source), maxLine_(maxLine == 0 ? 1 : maxLine), buffer_(maxLine_ + kLookahead) {}

void LineScanner::compact() {
    if (begin_ == 0) return;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
}

bool LineScanner::fill() {
    if (eof_) return false;
    if (end_ == buffer_.size()) compact();
    const std::size_t got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == ByteSource::kNoDataYet) return false;
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

void LineScanner::yieldPiece(std::string_view known) {
    const std::size_t length = utf8PieceLength(known, maxLine_);
    line_ = known.substr(0, length);
    begin_ += length;
    // The rest of the known bytes hold no "\n" (a line end, if one was
    // seen, lies beyond them).
    scanned_ = known.size() - length;
}

bool LineScanner::next() {
    for (;;) {
        const char* base = buffer_.data() + begin_;
        const std::size_t pending = end_ - begin_;
        if (const void* nl = std::memchr(base + scanned_, '\n', pending - scanned_)) {
            const auto lineLength = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
            std::size_t length = lineLength;
            if (length > 0 && base[length - 1] == '\r') --length;
            if (length > maxLine_) {
                // The rest of the line, never empty, follows as a line of
                // its own with its line end.
                yieldPiece(std::string_view(base, length));
                return true;
            }
            begin_ += lineLength + 1;
            scanned_ = 0;
            line_ = std::string_view(base, length);
            return true;
        }
        scanned_ = pending;
        if (pending == buffer_.size()) {
            // No line end in a full buffer: pass on a piece. The bytes after
            // it are no "\n", so a "\r" at its end is text, not a line end.
            yieldPiece(std::string_view(base, pending));
            return true;
        }
        if (begin_ > 0 && end_ == buffer_.size()) compact();
        if (!fill()) {
            if (!eof_ || end_ == begin_) return false;
            // Text after the last line end is a last line.
            const std::string_view rest(buffer_.data() + begin_, end_ - begin_);
            if (rest.size() > maxLine_) {
                yieldPiece(rest);
                return true;
            }
            line_ = rest;
            begin_ = end_ = scanned_ = 0;
            return true;
        }
    }
}

}  // namespace platform
