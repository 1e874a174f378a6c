// The report a service runner sends when the handler has returned.
#pragma once

#include "platform/core/service_types.h"

namespace platform {

// SERVICE_STOPPED with the exit codes the service manager records:
//   exitCode 0                    -> 0 / 0
//   serviceSpecific, exitCode != 0 -> ERROR_SERVICE_SPECIFIC_ERROR / exitCode
//   otherwise                     -> exitCode / 0
[[nodiscard]] StatusReport stoppedReport(const ExecuteResult& result);

// SERVICE_STOPPED after the service manager refused a status report with
// system error `refusal`.
[[nodiscard]] StatusReport refusedReport(std::uint32_t refusal);

}  // namespace platform
