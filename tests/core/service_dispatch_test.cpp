#include "platform/core/service_dispatch.h"

#include "tests/core/test_handlers.h"
#include "tests/support/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ServiceDispatch;
using namespace testing_handlers;

// Stands in for SetServiceStatus: records every report, refuses the one
// with a chosen state.
class FakeServiceManager {
public:
    std::uint32_t refuseState = 0;
    std::uint32_t refusal = 0;

    ServiceDispatch::StatusSetter setter() {
        return [this](const StatusReport& r) {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back(r);
            changed_.notify_all();
            return r.state == refuseState ? platform::Error::withMessage("refused", platform::ErrorCode::win32(refusal)) : platform::Error{};
        };
    }

    std::vector<StatusReport> reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

    void waitForState(std::uint32_t state) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool seen = changed_.wait_for(lock, qvl_test::kPatience, [&] {
            for (const auto& r : reports_) {
                if (r.state == state) return true;
            }
            return false;
        });
        if (!seen) {
            std::fprintf(stderr, "state %u never reported\n", static_cast<unsigned>(state));
            std::_Exit(1);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StatusReport> reports_;
};

ControlRequest control(std::uint32_t command) {
    ControlRequest request;
    request.command = command;
    return request;
}

StatusReport stopped(std::uint32_t win32, std::uint32_t specific) {
    StatusReport r = report(svc::kStopped);
    r.win32ExitCode = win32;
    r.serviceSpecificExitCode = specific;
    return r;
}

// A deadlock would otherwise hang the whole run.
void serveWithin(ServiceDispatch& dispatch, platform::ServiceHandler& handler, std::vector<std::wstring> args) {
    auto served = std::async(std::launch::async, [&] { EXPECT_FALSE(dispatch.serve(handler, std::move(args))); });
    if (served.wait_for(qvl_test::kPatience) != std::future_status::ready) {
        std::fprintf(stderr, "serve did not return\n");
        std::_Exit(1);
    }
}

TEST(ServiceDispatch, passesEachReportOnAndEndsWithAStoppedReport) {
    FakeServiceManager scm;
    ServiceDispatch dispatch(scm.setter(), 5s);
    ScriptedHandler handler;
    std::thread stopper([&] {
        scm.waitForState(svc::kRunning);
        dispatch.control(control(svc::kControlStop));
    });

    serveWithin(dispatch, handler, {L"quarvel-gateway", L"alpha"});
    stopper.join();

    EXPECT_EQ(scm.reports(), (std::vector<StatusReport>{report(svc::kStartPending), running(),
                                                        report(svc::kStopPending), stopped(0, 0)}));
    EXPECT_EQ(handler.args, (std::vector<std::wstring>{L"quarvel-gateway", L"alpha"}));
}

TEST(ServiceDispatch, queuedControlsAreHandedOverOneAtATimeWithTheLastReport) {
    FakeServiceManager scm;
    ServiceDispatch dispatch(scm.setter(), 5s);
    ScriptedHandler handler;
    // Queued before the handler reads any: each waits for the one before,
    // and each carries the status reported last when it is handed over.
    dispatch.control(control(svc::kControlInterrogate));
    dispatch.control(control(128));
    dispatch.control(control(svc::kControlInterrogate));
    dispatch.control(control(svc::kControlShutdown));

    serveWithin(dispatch, handler, {L"quarvel-gateway"});

    ASSERT_EQ(handler.taken.size(), 4u);
    const std::vector<std::uint32_t> commands{handler.taken[0].command, handler.taken[1].command,
                                              handler.taken[2].command, handler.taken[3].command};
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{svc::kControlInterrogate, 128, svc::kControlInterrogate,
                                                    svc::kControlShutdown}));
    for (const auto& request : handler.taken) EXPECT_EQ(request.currentStatus, running());
    EXPECT_EQ(scm.reports(),
              (std::vector<StatusReport>{report(svc::kStartPending), running(), running(), running(),
                                         report(svc::kStopPending), stopped(0, 0)}));
}

TEST(ServiceDispatch, aFailedStartIsReportedWithTheHandlersExitCode) {
    FakeServiceManager scm;
    ServiceDispatch dispatch(scm.setter(), 5s);
    FunctionHandler handler([](auto&, auto& changes) {
        changes.send(report(svc::kStartPending));
        return ExecuteResult{true, 2};
    });

    serveWithin(dispatch, handler, {L"quarvel-gateway"});

    EXPECT_EQ(scm.reports(),
              (std::vector<StatusReport>{report(svc::kStartPending), stopped(svc::kErrorServiceSpecific, 2)}));
}

TEST(ServiceDispatch, exitCodesReportedByTheHandlerAreNotPassedOnWhileItRuns) {
    FakeServiceManager scm;
    ServiceDispatch dispatch(scm.setter(), 5s);
    FunctionHandler handler([](auto&, auto& changes) {
        StatusReport odd = report(svc::kStartPending);
        odd.win32ExitCode = 5;
        odd.serviceSpecificExitCode = 6;
        changes.send(odd);
        return ExecuteResult{false, 0};
    });

    serveWithin(dispatch, handler, {L"quarvel-gateway"});

    EXPECT_EQ(scm.reports(), (std::vector<StatusReport>{report(svc::kStartPending), stopped(0, 0)}));
}

TEST(ServiceDispatch, aRefusedReportStopsTheHandlerBeforeTheStoppedReport) {
    FakeServiceManager scm;
    scm.refuseState = svc::kRunning;
    scm.refusal = 87;
    ScriptedHandler handler;
    bool returnedBeforeFinalReport = false;
    auto setter = scm.setter();
    ServiceDispatch watching(
        [&](const StatusReport& r) {
            if (r.state == svc::kStopped) returnedBeforeFinalReport = handler.returned;
            return setter(r);
        },
        qvl_test::kPatience);

    serveWithin(watching, handler, {L"quarvel-gateway"});

    ASSERT_EQ(handler.taken.size(), 1u);
    EXPECT_EQ(handler.taken[0].command, svc::kControlStop);
    EXPECT_TRUE(returnedBeforeFinalReport);
    // Nothing after the refusal reaches the service manager but the end.
    EXPECT_EQ(scm.reports(), (std::vector<StatusReport>{report(svc::kStartPending), running(),
                                                        stopped(svc::kErrorServiceSpecific, 87)}));
}

TEST(ServiceDispatch, aHandlerThatDoesNotStopAfterARefusalIsLeftAfterTheGrace) {
    FakeServiceManager scm;
    scm.refuseState = svc::kStartPending;
    scm.refusal = 6;
    ServiceDispatch dispatch(scm.setter(), 100ms);
    // The handler outlives the dispatch here, as the host's does.
    static std::promise<void> release;
    static std::promise<void> returned;
    static FunctionHandler handler([](auto&, auto& changes) {
        changes.send(report(svc::kStartPending));
        release.get_future().wait();
        returned.set_value();
        return ExecuteResult{false, 0};
    });

    serveWithin(dispatch, handler, {L"quarvel-gateway"});

    EXPECT_EQ(scm.reports(),
              (std::vector<StatusReport>{report(svc::kStartPending), stopped(svc::kErrorServiceSpecific, 6)}));
    release.set_value();
    EXPECT_EQ(returned.get_future().wait_for(qvl_test::kPatience), std::future_status::ready);
}

// No thread for the handler: nothing runs, the service is reported stopped
// with the error's code if it is a Win32 error (never 0, which reads as a
// clean stop; nor a code of another numbering, such as the errno that the
// thread library gives), and serve fails with the error, which the dispatch
// keeps for whoever sees the report.
TEST(ServiceDispatch, aHandlerThreadThatCannotStartEndsTheServiceWithItsError) {
    using platform::ErrorCode;
    struct Case {
        ErrorCode code;
        std::uint32_t reported;
    };
    constexpr int kErrnoAgain = 11;  // EAGAIN, what std::thread reports
    for (const Case c : {Case{ErrorCode::win32(8), 8}, Case{ErrorCode::win32(0), 1}, Case{ErrorCode{}, 1},
                         Case{ErrorCode::errnoValue(kErrnoAgain), 1}, Case{ErrorCode::exitStatus(3), 1},
                         Case{ErrorCode::ntStatus(0xC0000017), 1}}) {
        SCOPED_TRACE(testing::PrintToString(c.code));
        FakeServiceManager scm;
        const platform::Error cannot = platform::Error::withMessage("no thread", c.code);
        ServiceDispatch dispatch(scm.setter(), 5s, [&](std::function<void()>) -> platform::Result<std::thread> {
            return cannot;
        });
        FunctionHandler handler([](Channel<ControlRequest>&, Channel<StatusReport>&) {
            ADD_FAILURE() << "the handler ran";
            return ExecuteResult{};
        });
        const platform::Error err = dispatch.serve(handler, {L"quarvel-gateway"});
        EXPECT_EQ(err.message(), "no thread");
        EXPECT_EQ(dispatch.failure().message(), "no thread");
        EXPECT_EQ(scm.reports(), (std::vector<StatusReport>{stopped(c.reported, 0)}));
    }
}

}  // namespace
