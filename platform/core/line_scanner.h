// Splits a byte stream into lines for the relay.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

// Where the scanner's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // What a source that never waits returns when it has no byte at hand
    // but its stream goes on.
    static constexpr std::size_t kNoDataYet = static_cast<std::size_t>(-1);

    // Reads up to `capacity` bytes; returns how many. 0 means the stream has
    // ended (or failed: the scanner treats both alike).
    [[nodiscard]] virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// Yields the bytes up to each "\n" without it (and without one "\r" right
// before it), then the text after the last "\n" if there is any. Bytes pass
// unchanged. A line whose text is longer than `maxLine` bytes is passed on
// in consecutive pieces of at most `maxLine` bytes, so the stream is always
// read to its end. A piece ends before a well-formed UTF-8 sequence that
// would straddle its end (so it is up to 3 bytes shorter), and the next
// piece starts with that sequence; other bytes are cut where they fall. The
// pieces depend on the text alone, not on how the reads split it. A
// `maxLine` of 0 counts as 1.
class LineScanner {
public:
    static constexpr std::size_t kMaxLine = 65536;

    explicit LineScanner(ByteSource& source, std::size_t maxLine = kMaxLine);

    // Advances to the next line; false once the stream is exhausted, or
    // when the source has no data yet (ended() tells which). Once the source
    // has data again, next() goes on where it stopped: the lines are the
    // same as from a source that waits.
    [[nodiscard]] bool next();
    // The stream has ended and every line of it has been yielded.
    [[nodiscard]] bool ended() const noexcept { return eof_ && begin_ == end_; }
    // The current line; valid until the next call of next().
    [[nodiscard]] std::string_view line() const { return line_; }

private:
    [[nodiscard]] bool fill();
    void compact();
    // Yields the first piece of the `known` bytes of an over-long line.
    void yieldPiece(std::string_view known);

    ByteSource& source_;
    std::size_t maxLine_;
    // Three bytes beyond the longest piece: a piece is cut only once the
    // bytes after it are known to continue the line, enough of them to tell
    // whether a sequence straddles the cut.
    std::vector<char> buffer_;
    std::size_t begin_ = 0;    // first byte of the pending line
    std::size_t end_ = 0;      // end of the bytes read
    std::size_t scanned_ = 0;  // bytes from begin_ known to hold no "\n"
    bool eof_ = false;
    std::string_view line_;
};

}  // namespace platform
