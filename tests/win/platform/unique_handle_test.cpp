// Replacing what a handle owner holds: the old handle is closed once, and
// the last error of the call that made the new one survives that close.
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/unique_handle.h"

namespace qvl_test {
namespace {

// Handles whose close fails, as a close may, and says so in the last
// error; counts its closes.
struct FailingCloseTraits {
    using Handle = int;
    static inline int closes = 0;
    static Handle invalid() noexcept { return 0; }
    static bool isValid(Handle h) noexcept { return h != 0; }
    static void close(Handle /*h*/) noexcept {
        ++closes;
        ::SetLastError(ERROR_INVALID_HANDLE);
    }
};
using FailingCloseHandle = platform::win::UniqueHandle<FailingCloseTraits>;

struct ReplaceCase {
    const char* what;
    std::function<void(FailingCloseHandle&)> replace;  // after a failed creation
    int held;                                          // what the owner holds then
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.what; }

class HandleReplaced : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(HandleReplaced, ClosesTheOldOnceAndKeepsTheLastError) {
    FailingCloseTraits::closes = 0;
    FailingCloseHandle owner(7);
    ::SetLastError(ERROR_FILE_NOT_FOUND);  // as a creation that failed leaves it
    GetParam().replace(owner);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FailingCloseTraits::closes, 1);
    EXPECT_EQ(owner.get(), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HandleReplaced,
    ::testing::Values(ReplaceCase{"ResetToNone", [](FailingCloseHandle& h) { h.reset(); }, 0},
                      ReplaceCase{"ResetToAnother", [](FailingCloseHandle& h) { h.reset(9); }, 9},
                      ReplaceCase{"MoveAssigned", [](FailingCloseHandle& h) { h = FailingCloseHandle(9); }, 9},
                      ReplaceCase{"PutForACreation", [](FailingCloseHandle& h) { (void)h.put(); }, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

}  // namespace
}  // namespace qvl_test
