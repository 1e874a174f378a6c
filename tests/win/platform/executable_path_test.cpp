#include "platform/win/executable_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/windows_support.h"

namespace {

using platform::win::currentExecutablePath;

TEST(CurrentExecutablePath, IsThisProgram) {
    const auto path = currentExecutablePath();
    ASSERT_TRUE(path.ok()) << path.error().message();
    const std::wstring& p = path.value();
    EXPECT_EQ(p.substr(p.find_last_of(L'\\') + 1), L"platform_win_tests.exe");
    EXPECT_EQ(::GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// Wine starts no program from beyond MAX_PATH, so a path longer than the
// buffer is shown with small first buffers instead: each must grow to the
// whole path, never yield a cut one.
class CurrentExecutablePathGrowth : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CurrentExecutablePathGrowth, YieldsTheWholePath) {
    const auto expected = currentExecutablePath(32768);
    ASSERT_TRUE(expected.ok()) << expected.error().message();
    ASSERT_GT(expected.value().size(), 20u);
    const auto path = currentExecutablePath(GetParam());
    ASSERT_TRUE(path.ok()) << path.error().message();
    EXPECT_EQ(path.value(), expected.value());
}

INSTANTIATE_TEST_SUITE_P(Capacities, CurrentExecutablePathGrowth, ::testing::Values(0, 1, 2, 7, 16, 260));

}  // namespace
