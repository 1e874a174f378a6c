/*
 * Calls the service entry from a plain test process and expects it to come back with the
 * dispatcher's connect error, without the handler having run.
 */
#include "platform/win/service_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/windows_support.h"

namespace {

// It connects as a dispatcher, so it holds the service manager's lock (see
// CMakeLists.txt).
TEST(ServiceRunner, failsWhenTheProcessWasNotStartedByTheServiceManager) {
    // A call to Execute fails the test by itself, so the error checks below need not show that the
    // handler stayed idle.
    class NeverRun final : public platform::ServiceHandler {
    public:
        platform::ExecuteResult Execute(const std::vector<std::wstring>&, platform::Channel<platform::ControlRequest>&,
                                        platform::Channel<platform::StatusReport>&) override {
            ADD_FAILURE() << "Execute ran without a service manager";
            return {};
        }
    } handler;

    const platform::Error err = platform::win::runAsService(L"quarvel-gateway", handler);
    EXPECT_TRUE(err.failed());
    EXPECT_EQ(err.code(), platform::ErrorCode::win32(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)) << err.message();
}

}  // namespace
