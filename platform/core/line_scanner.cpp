#include "platform/core/line_scanner.h"

#include <cstring>

namespace platform {

LineScanner::LineScanner(ByteSource& source, std::size_t maxLine)
    : source_(source), maxLine_(maxLine == 0 ? 1 : maxLine), buffer_(maxLine_ + 1) {}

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

bool LineScanner::next() {
    for (;;) {
        const char* base = buffer_.data() + begin_;
        const std::size_t pending = end_ - begin_;
        if (const void* nl = std::memchr(base + scanned_, '\n', pending - scanned_)) {
            const auto lineLength = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
            std::size_t length = lineLength;
            if (length > 0 && base[length - 1] == '\r') --length;
            begin_ += lineLength + 1;
            scanned_ = 0;
            const bool closesPiece = continuing_ && length == 0;
            continuing_ = false;
            if (closesPiece) continue;
            line_ = std::string_view(base, length);
            return true;
        }
        scanned_ = pending;
        if (pending == buffer_.size()) {
            // No line end in a full buffer: pass on a piece. The byte after
            // it is no "\n", so a "\r" at its end is text, not a line end.
            begin_ += maxLine_;
            scanned_ = pending - maxLine_;
            continuing_ = true;
            line_ = std::string_view(base, maxLine_);
            return true;
        }
        if (begin_ > 0 && end_ == buffer_.size()) compact();
        if (!fill()) {
            if (!eof_ || end_ == begin_) return false;
            // Text after the last line end is a last line.
            std::size_t length = end_ - begin_;
            line_ = std::string_view(buffer_.data() + begin_, length);
            begin_ = end_ = scanned_ = 0;
            continuing_ = false;
            return true;
        }
    }
}

}  // namespace platform
