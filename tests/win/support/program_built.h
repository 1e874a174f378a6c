// For the test programs (it uses GoogleTest, which the support library does
// not): a case whose program under test is missing fails and names it,
// rather than being skipped or failing later for no clear reason.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/core/utf.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

[[nodiscard]] inline ::testing::AssertionResult programBuilt(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program under test is missing: " << platform::utf16ToUtf8(path)
                                         << " (is it built?)";
}

}  // namespace qvl_test
