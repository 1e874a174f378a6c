// The pipe reader against a pipe whose writing end the test holds: empty
// writes, the end of the stream and the reader's teardown.
#include "platform/win/pipe_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/pipe.h"
#include "tests/support/patience.h"

namespace {

using platform::win::PipeReader;
using platform::win::ReadState;
using platform::win::UniqueKernelHandle;

// A pipe as a daemon run has it: the test writes, the reader reads.
struct ReadPipe {
    ReadPipe() {
        using platform::win::FaultSite;
        auto pipe = platform::win::createOverlappedReadPipe({FaultSite::StdoutPipeServer, FaultSite::StdoutPipeClient});
        if (!pipe.ok()) {
            ADD_FAILURE() << pipe.error().message();
            return;
        }
        writer = std::move(pipe.value().write);
        auto opened = PipeReader::open(std::move(pipe.value().read));
        if (!opened.ok()) {
            ADD_FAILURE() << opened.error().message();
            return;
        }
        reader = std::move(opened).value();
    }

    // False once the reading end is closed. An empty write is one call.
    [[nodiscard]] bool write(const std::string& bytes) const {
        DWORD written = 0;
        return ::WriteFile(writer.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

    UniqueKernelHandle writer;
    std::unique_ptr<PipeReader> reader;
};

// Waits until the reader's read is done (a failing test waits long).
void awaitRead(PipeReader& reader) {
    reader.arm();
    if (reader.state() != ReadState::Pending) return;
    const auto patience = static_cast<DWORD>(std::chrono::milliseconds(qvl_test::kPatience).count());
    ASSERT_EQ(::WaitForSingleObject(reader.event(), patience), WAIT_OBJECT_0) << "no read completed";
    reader.collect();
    ASSERT_NE(reader.state(), ReadState::Pending);
}

// Reads until `count` bytes have come or the stream has ended.
std::string readBytes(PipeReader& reader, std::size_t count) {
    std::string got;
    std::array<char, 4096> buffer{};
    while (got.size() < count) {
        const std::size_t n = reader.read(buffer.data(), buffer.size());
        if (n == 0) break;
        if (n != PipeReader::kNoDataYet) {
            got.append(buffer.data(), n);
            continue;
        }
        awaitRead(reader);
        if (testing::Test::HasFatalFailure()) break;
    }
    return got;
}

enum class Teardown {
    CloseWriter,         // the writer goes: the stream ends
    AbandonPending,      // abandon() while a read waits for bytes
    AbandonHoldingRead,  // abandon() while a completed read's bytes wait
    Destroy,             // the reader goes while a read waits
};

struct ReaderCase {
    const char* name;
    std::vector<std::string> writes;
    Teardown teardown;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class PipeReaderEnd : public testing::TestWithParam<ReaderCase> {};

// Every byte written comes through, an empty write is no end, and after
// the teardown the stream has ended (or, for a destroyed reader, the pipe
// is closed, so the writer is refused).
TEST_P(PipeReaderEnd, PassesEveryByteAndEndsCleanly) {
    const ReaderCase& c = GetParam();
    ReadPipe pipe;
    ASSERT_TRUE(pipe.reader);
    // Each write meets a read that waits for it, as in a run.
    std::string written;
    for (const auto& bytes : c.writes) {
        pipe.reader->arm();
        ASSERT_TRUE(pipe.write(bytes));
        written += bytes;
        pipe.reader->collect();
    }
    std::string got;
    if (c.teardown == Teardown::AbandonHoldingRead) {
        while (!pipe.reader->holding()) {
            awaitRead(*pipe.reader);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_NE(pipe.reader->state(), ReadState::Ended);
        }
    } else {
        got = readBytes(*pipe.reader, written.size());
        ASSERT_EQ(got, written);
        pipe.reader->arm();
        ASSERT_EQ(pipe.reader->state(), ReadState::Pending) << "the stream ended before its writer did";
    }
    switch (c.teardown) {
        case Teardown::CloseWriter:
            pipe.writer.reset();
            break;
        case Teardown::AbandonPending:
        case Teardown::AbandonHoldingRead:
            pipe.reader->abandon();
            EXPECT_EQ(pipe.reader->state(), ReadState::Ended);
            break;
        case Teardown::Destroy:
            pipe.reader.reset();
            EXPECT_FALSE(pipe.write("later")) << "the destroyed reader left its pipe open";
            return;
    }
    got += readBytes(*pipe.reader, written.size() + 1);
    EXPECT_EQ(got, written);
    EXPECT_EQ(pipe.reader->state(), ReadState::Ended);
    std::array<char, 16> buffer{};
    EXPECT_EQ(pipe.reader->read(buffer.data(), buffer.size()), 0u) << "read on after the end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeReaderEnd,
    testing::Values(ReaderCase{"EmptyWritesBetweenBytes", {"", "a", "", "b\n"}, Teardown::CloseWriter},
                    ReaderCase{"EmptyWriteLast", {"abc", ""}, Teardown::CloseWriter},
                    ReaderCase{"AbandonWhileAReadWaits", {"abc"}, Teardown::AbandonPending},
                    ReaderCase{"AbandonKeepsTheBytesOfACompletedRead", {"abc"}, Teardown::AbandonHoldingRead},
                    ReaderCase{"DestroyWhileAReadWaits", {"abc"}, Teardown::Destroy}),
    [](const testing::TestParamInfo<ReaderCase>& caseInfo) { return std::string(caseInfo.param.name); });

// What the pipe holds that no read has taken, as the relay asks when the
// daemon has ended.
TEST(PipeReader, BytesWaitingCountsWhatNoReadHasTaken) {
    ReadPipe pipe;
    ASSERT_TRUE(pipe.reader);
    ASSERT_TRUE(pipe.write("12345"));
    awaitRead(*pipe.reader);
    ASSERT_TRUE(pipe.reader->holding());
    ASSERT_TRUE(pipe.write("678"));
    const auto waiting = pipe.reader->bytesWaiting();
    ASSERT_TRUE(waiting.ok()) << waiting.error().message();
    EXPECT_EQ(waiting.value(), 3u);
    EXPECT_EQ(pipe.reader->bytesReceived(), 5u);
}

}  // namespace
