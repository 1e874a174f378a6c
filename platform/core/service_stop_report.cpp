#include "platform/core/service_stop_report.h"

namespace platform {

StatusReport stoppedReport(const ExecuteResult& result) {
    StatusReport report;
    report.state = svc::kStopped;
    if (result.exitCode == 0) return report;
    if (result.serviceSpecific) {
        report.win32ExitCode = svc::kErrorServiceSpecific;
        report.serviceSpecificExitCode = result.exitCode;
    } else {
        report.win32ExitCode = result.exitCode;
    }
    return report;
}

StatusReport refusedReport(std::uint32_t refusal) {
    return stoppedReport(ExecuteResult{true, refusal});
}

}  // namespace platform
