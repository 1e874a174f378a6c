// Fixture programs, temporary directories and process checks for the
// supervisor's tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/win/windows_support.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/recording_sink.h"
#include "tests/win/support/temporary_directory.h"
#include "winservice/child_windows.h"

namespace qvl_test {

// The start of these tests' temporary directory names. It holds a space, so
// a daemon path built from one shows whether the command line quotes it.
inline constexpr std::wstring_view kTemporaryPrefix = L"qvl supervisor ";

// The number the fixture wrote after `prefix` (as in "pid 1234").
[[nodiscard]] unsigned long numberAfter(const std::string& line, const std::string& prefix);

// One supervisor under a service-lifetime context of its own, stopped at
// the end of the scope.
class Supervision {
public:
    Supervision(std::wstring exe, std::vector<std::wstring> args,
                std::chrono::milliseconds restartDelay = std::chrono::seconds(60));
    ~Supervision();
    Supervision(const Supervision&) = delete;
    Supervision& operator=(const Supervision&) = delete;

    void start() { supervisor_->Run(context_); }
    // Cancels the service-lifetime context; true if the run then ended in
    // time.
    [[nodiscard]] bool stop();

    [[nodiscard]] RecordingSink& sink() { return *sink_; }
    [[nodiscard]] winservice::cpsvc& supervisor() { return *supervisor_; }
    [[nodiscard]] const platform::Context& context() const { return context_; }

private:
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    platform::Context context_ = platform::Context::background();
    platform::CancelFunc cancel_;
    std::shared_ptr<winservice::cpsvc> supervisor_;
};

// The fixture daemon; its arguments are its script.
[[nodiscard]] inline std::wstring daemonFixture() { return fixturePath(L"daemon_fixture.exe"); }

}  // namespace qvl_test
