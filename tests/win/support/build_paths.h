// Where the build put the programs the tests run, as Windows calls under
// Wine accept them.
#pragma once

#include <string>
#include <string_view>

namespace qvl_test {

// A unix path of the build (as CMake knows it) in Windows form.
[[nodiscard]] std::wstring windowsPath(std::string_view buildPath);
// The Windows path of a fixture program built with the tests.
[[nodiscard]] std::wstring fixturePath(std::wstring_view exeName);
// The fixture daemon; its arguments are its script.
[[nodiscard]] inline std::wstring daemonFixture() { return fixturePath(L"daemon_fixture.exe"); }

}  // namespace qvl_test
