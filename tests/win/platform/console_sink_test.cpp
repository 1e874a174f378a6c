#include "platform/win/console_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/unique_handle.h"
#include "tests/win/support/files.h"

namespace {

using platform::win::ConsoleSink;
using platform::win::UniqueKernelHandle;

// A pipe whose reading end a thread drains, so writers never wait on it.
class DrainedPipe {
public:
    DrainedPipe() {
        EXPECT_TRUE(::CreatePipe(read_.put(), write_.put(), nullptr, 0));
        reader_ = std::thread([this] { text_ = qvl_test::readToEnd(read_.get()); });
    }
    ~DrainedPipe() { (void)text(); }

    [[nodiscard]] HANDLE writeEnd() const { return write_.get(); }

    // Everything written, once the writing end is closed.
    const std::string& text() {
        write_.reset();
        if (reader_.joinable()) reader_.join();
        return text_;
    }

private:
    UniqueKernelHandle read_;
    UniqueKernelHandle write_;
    std::thread reader_;
    std::string text_;
};

struct LineCase {
    const char* name;
    bool error = false;  // logged as an error, else as information
    std::uint32_t id = 0;
    std::string message;
    std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConsoleSinkLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConsoleSinkLine, WritesOneLine) {
    const LineCase& c = GetParam();
    DrainedPipe pipe;
    ConsoleSink sink("Quarvel", pipe.writeEnd());
    const auto err = c.error ? sink.Error(c.id, c.message) : sink.Info(c.id, c.message);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(pipe.text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleSinkLine,
    ::testing::Values(
        LineCase{.name = "DaemonLine",
                 .id = 5,
                 .message = "listening on :8080",
                 .expected = "Quarvel.info(5): listening on :8080\n"},
        LineCase{.name = "Crash",
                 .error = true,
                 .id = 1,
                 .message = "Service Exited: exit status 3",
                 .expected = "Quarvel.error(1): Service Exited: exit status 3\n"},
        LineCase{.name = "EmptyMessage", .id = 5, .message = "", .expected = "Quarvel.info(5): \n"},
        LineCase{.name = "NotUtf8PassesUnchanged",
                 .id = 5,
                 .message = "caf\xe9 \xff\xfe\x80",
                 .expected = "Quarvel.info(5): caf\xe9 \xff\xfe\x80\n"},
        LineCase{.name = "NulAndCarriageReturnUnchanged",
                 .id = 5,
                 .message = std::string("a\0b\r", 4),
                 .expected = std::string("Quarvel.info(5): a\0b\r\n", 22)},
        LineCase{.name = "LargestIdInDecimal",
                 .error = true,
                 .id = 4294967295u,
                 .message = "x",
                 .expected = "Quarvel.error(4294967295): x\n"},
        LineCase{.name = "IdZero", .id = 0, .message = "x", .expected = "Quarvel.info(0): x\n"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ConsoleSink, KeepsWritingAfterClose) {
    DrainedPipe pipe;
    ConsoleSink sink("Quarvel", pipe.writeEnd());
    EXPECT_FALSE(sink.Info(5, "before"));
    EXPECT_FALSE(sink.Close());
    EXPECT_FALSE(sink.Error(1, "Service Exited: exit status 1"));
    EXPECT_EQ(pipe.text(), "Quarvel.info(5): before\nQuarvel.error(1): Service Exited: exit status 1\n");
}

TEST(ConsoleSink, UnusableOutputFailsQuietly) {
    UniqueKernelHandle read, write;
    ASSERT_TRUE(::CreatePipe(read.put(), write.put(), nullptr, 0));
    read.reset();  // nobody will ever read: writes fail at once
    const HANDLE outputs[] = {nullptr, INVALID_HANDLE_VALUE, write.get()};
    for (HANDLE output : outputs) {
        ConsoleSink sink("Quarvel", output);
        EXPECT_TRUE(sink.Info(5, "lost"));
        EXPECT_TRUE(sink.Error(1, "lost"));
        EXPECT_FALSE(sink.Close());
    }
}

TEST(ConsoleSink, ConcurrentCallsWriteWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 300;
    DrainedPipe pipe;
    ConsoleSink sink("Quarvel", pipe.writeEnd());
    // Lengths vary up to beyond a pipe buffer, so writes of different
    // threads overlap in time.
    auto message = [](int thread, int i) {
        std::string m = "t";
        m.append(std::to_string(thread)).append("-").append(std::to_string(i)).append(":");
        m.append(static_cast<std::size_t>((i * 997) % 9000), static_cast<char>('a' + thread));
        return m;
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                const auto m = message(t, i);
                EXPECT_FALSE(i % 2 ? sink.Error(1, m) : sink.Info(5, m));
            }
        });
    }
    for (auto& w : writers) w.join();

    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLinesEach; ++i) {
            std::string line = i % 2 ? "Quarvel.error(1): " : "Quarvel.info(5): ";
            expected.insert(line.append(message(t, i)));
        }
    }
    std::multiset<std::string> lines;
    const std::string& text = pipe.text();
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.insert(text.substr(start, end - start));
    }
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(lines == expected) << "some lines were torn or mixed";
}

// A pipe in non-blocking mode takes what fits in its buffer and leaves the
// rest: the line is then cut short, and the sink must say so rather than
// report it written.
TEST(ConsoleSink, ALineTheOutputTakesOnlyPartOfIsAFailure) {
    const std::wstring name = L"\\\\.\\pipe\\qvl-console-sink-" + std::to_wstring(::GetCurrentProcessId());
    constexpr DWORD kBuffer = 4096;
    UniqueKernelHandle reader(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE,
                                                 1, kBuffer, kBuffer, 0, nullptr));
    ASSERT_TRUE(reader);
    UniqueKernelHandle writer(::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                            0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    ASSERT_TRUE(::SetNamedPipeHandleState(writer.get(), &mode, nullptr, nullptr));

    ConsoleSink sink("Quarvel", writer.get());
    const std::string message(16 * kBuffer, 'x');
    const platform::Error err = sink.Info(5, message);
    EXPECT_TRUE(err) << "a line the pipe took only part of was reported written";

    // What did arrive is the line's start, nothing else.
    DWORD available = 0;
    ASSERT_TRUE(::PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr));
    std::string arrived(available, '\0');
    DWORD got = 0;
    if (available > 0) {
        ASSERT_TRUE(::ReadFile(reader.get(), arrived.data(), available, &got, nullptr));
    }
    EXPECT_LT(got, message.size());
    EXPECT_EQ(arrived, platform::win::consoleLine("Quarvel", "info", 5, message).substr(0, got));
}

}  // namespace
