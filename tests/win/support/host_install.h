// The host laid out as an installer lays it out, with the fixture daemon in
// the gateway daemon's place: a directory of its own holding the host and,
// beside it, qvl-gatewayd.exe with its script in qvl-gatewayd.script (the
// fixture reads the file named like it). The tests, the benchmarks and
// console_e2e.sh run the host from this layout; the host can then be
// started in a console from there.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/windows_support.h"
#include "tests/win/support/job_process.h"
#include "tests/win/support/temporary_directory.h"

namespace qvl_test {

inline constexpr wchar_t kHostFileName[] = L"qvl-gatewayd-service.exe";
inline constexpr wchar_t kDaemonFileName[] = L"qvl-gatewayd.exe";

// The shipped host as the build made it, and its build with fault points.
[[nodiscard]] std::wstring shippedHostPath();
[[nodiscard]] std::wstring faultsHostPath();

// The file a fixture daemon at `exePath` reads its script from.
[[nodiscard]] std::wstring scriptPathFor(const std::wstring& exePath);
// The fixture daemon copied to `exePath`, with `script` beside it; false if
// either could not be written.
[[nodiscard]] bool installFixtureDaemon(const std::wstring& exePath, std::string_view script);

// What stands in the daemon's place.
enum class DaemonFile {
    Fixture,  // the fixture daemon with the script
    None,     // nothing: the daemon is missing
    Content,  // a file with InstallOptions::daemonContent, no program
};

struct InstallOptions {
    std::wstring host = shippedHostPath();
    std::wstring_view prefix = kTemporaryPrefix;  // of the directory's name
    DaemonFile daemon = DaemonFile::Fixture;
    std::string_view daemonContent;
};

class HostInstall {
public:
    explicit HostInstall(std::string_view script, const InstallOptions& options = {});
    // Ends the daemons still running from here, then removes it all.
    ~HostInstall();
    HostInstall(const HostInstall&) = delete;
    HostInstall& operator=(const HostInstall&) = delete;

    // Everything was laid out.
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] const std::wstring& path() const { return directory_.path(); }
    // The directory's own name: unique, so it can find a process run from it.
    [[nodiscard]] const std::wstring& name() const { return directory_.name(); }
    [[nodiscard]] std::wstring file(std::wstring_view fileName) const { return directory_.file(fileName); }
    [[nodiscard]] std::wstring host() const { return file(kHostFileName); }
    [[nodiscard]] std::wstring daemon() const { return file(kDaemonFileName); }

    // Ids of running processes whose image is this directory's daemon.
    [[nodiscard]] std::vector<DWORD> runningDaemons() const;
    // True once at least `count` run, waiting up to `limit`.
    [[nodiscard]] bool daemonsRunningWithin(std::size_t count, std::chrono::milliseconds limit) const;
    // True once none is left, waiting up to `limit`.
    [[nodiscard]] bool daemonsGoneWithin(std::chrono::milliseconds limit) const;

    // Starts the host in console mode (QVLD_FORCE_INTERACTIVE=1) in a job
    // of its own, standard input from NUL, standard output to `output` (a
    // handle it inherits) or else to the file stdout.txt here, standard
    // error to stderr.txt here. `set` ("NAME=value") is set in this
    // process's environment for the start; `appended` follows this
    // process's environment in the host's as it is, so names may repeat.
    [[nodiscard]] JobProcess startInConsole(const std::vector<std::wstring>& set = {},
                                            const std::vector<std::wstring>& appended = {},
                                            HANDLE output = nullptr) const;
    [[nodiscard]] std::wstring stdoutPath() const { return file(L"stdout.txt"); }
    [[nodiscard]] std::string output() const;
    [[nodiscard]] std::string errorOutput() const;
    // Waits until the standard output file holds `text`.
    [[nodiscard]] bool waitForOutput(std::string_view text, std::chrono::milliseconds limit) const;

private:
    TemporaryDirectory directory_;
    bool ok_ = false;
};

}  // namespace qvl_test
