// The fault-point build of the host, run as a real process in a directory
// of its own beside the fixture daemon (as qvl-gatewayd.exe and its
// script), with chosen fault points armed from its environment.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tests/win/support/job_process.h"
#include "tests/win/support/temporary_directory.h"

namespace fault_points {

[[nodiscard]] std::wstring faultsHostPath();

class HostProcess {
public:
    // Console mode (QVLD_FORCE_INTERACTIVE set), standard output and error
    // to files; `faults` as QVL_FAULT_POINTS ("" arms nothing).
    HostProcess(const std::string& faults, const std::string& daemonScript);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    [[nodiscard]] bool started() const { return process_.started(); }
    // The exit code once the host has ended within `limit`.
    [[nodiscard]] std::optional<unsigned long> exitCode(std::chrono::milliseconds limit);
    [[nodiscard]] std::string output() const;
    [[nodiscard]] std::string errorOutput() const;
    // Waits until the standard output holds `text`.
    [[nodiscard]] bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const;
    [[nodiscard]] const std::wstring& directory() const { return directory_.path(); }

private:
    qvl_test::TemporaryDirectory directory_;
    qvl_test::JobProcess process_;
};

}  // namespace fault_points
