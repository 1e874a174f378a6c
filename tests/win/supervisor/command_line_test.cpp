// What the daemon receives as its command line, split by the system's own
// parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/utf.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {
namespace {

// The lines a child printed until it printed `count` of them.
std::vector<std::string> printedLines(const std::wstring& exe, const std::vector<std::wstring>& args,
                                      std::size_t count) {
    Supervision s(exe, args);
    s.start();
    EXPECT_TRUE(s.sink().waitForCount([](const LoggedEvent& e) { return !e.error; }, count));
    EXPECT_TRUE(s.stop());
    return s.sink().outputLines();
}

TEST(CommandLine, TrickyArgumentsRoundTripThroughCommandLineToArgvW) {
    const std::vector<std::wstring> args = {
        L"",
        L"plain",
        L"with space",
        L"with\ttab",
        L" ",
        L"quote\"inside",
        L"\"",
        L"\"\"",
        L"\"quoted\"",
        L"trailing\\",
        L"trailing space\\",
        L"trailing spaces\\\\",
        L"\\",
        L"\\\\",
        L"back\\\"quote",
        L"backs\\\\\"quote",
        L"C:\\Program Files\\x\\",
        L"\\\\server\\share\\",
        L"a\\\\b c",
        L"mixed \\\"q\\\" and\\\\",
        L"unicode \u00fc\u20ac",
        L"%PATH%",
        L"service",
    };
    const std::wstring exe = fixturePath(L"argv_printer.exe");
    std::vector<std::string> expected = {platform::utf16ToUtf8(exe)};
    for (const auto& arg : args) expected.push_back(platform::utf16ToUtf8(arg));
    EXPECT_EQ(printedLines(exe, args, expected.size()), expected);
}

TEST(CommandLine, DaemonInADirectoryWithASpaceIsStartedByItsQuotedPath) {
    TemporaryDirectory dir(kTemporaryPrefix);
    ASSERT_NE(dir.path().find(L' '), std::wstring::npos);
    const std::wstring exe = dir.file(L"qvl-gatewayd.exe");
    ASSERT_TRUE(copyFile(daemonFixture(), exe));
    {
        const auto lines = printedLines(exe, {L"print-args", L"wait-forever"}, 3);
        const std::vector<std::string> expected = {"arg " + platform::utf16ToUtf8(exe), "arg print-args",
                                                   "arg wait-forever"};
        EXPECT_EQ(lines, expected);
    }
    // The daemon is gone once the supervision has ended, so its file can go.
    EXPECT_TRUE(::DeleteFileW(exe.c_str()));
}

}  // namespace
}  // namespace qvl_test
