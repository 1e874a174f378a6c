// The service handler: sets up the log sink, reports the service's status,
// starts the daemon's supervisor and serves control requests until stop or
// shutdown.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log_sink.h"
#include "platform/core/service_types.h"
#include "winservice/child_windows.h"

namespace winservice {

// The one bound of a stop on what comes after the daemon's termination is
// asked for: the end of a daemon that ended by itself logged, and the
// supervision thread's end (the termination made sure of, the end logged).
// Only a log call that does not return uses it up.
inline constexpr std::chrono::seconds kStopBound{2};

class svcf final : public platform::ServiceHandler {
public:
    bool isDebug = false;
    std::wstring svcName;
    std::wstring exeName;
    std::vector<std::wstring> args;
    std::shared_ptr<platform::LogSink> log;
    // Tests shorten it; the host always uses the default.
    std::chrono::milliseconds restartDelay = kRestartDelay;
    // The sink a service logs to in place of the event source's, so tests
    // see what a service logs; the host leaves it empty.
    std::shared_ptr<platform::LogSink> serviceLog;

    platform::ExecuteResult Execute(const std::vector<std::wstring>& startArgs,
                                    platform::Channel<platform::ControlRequest>& r,
                                    platform::Channel<platform::StatusReport>& changes) override;
};

}  // namespace winservice
