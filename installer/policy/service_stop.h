// The installed service stopped before an upgrade or an uninstall removes
// it, and what is left of it afterwards. The removal's own StopServices
// stops it, but Wine's msiexec does not wait for the stop, and Wine's
// service manager terminates the process of a service that is deleted
// while it stops: the host is then ended before it could end its daemon,
// and the daemon runs on (beside the new one, after an upgrade). So the
// package stops the service itself first and waits for its host to end (as
// Windows Installer's own stop waits, at most 30 s); a daemon its host
// still left running is a stray of the version being removed, and is
// ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace installer {

// How long the stop may take: the host's own worst case (the daemon's end
// and the supervision's end, 5 s each) with room for a loaded machine.
inline constexpr std::chrono::seconds kServiceStopWait{30};

struct RunningProcess {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;
    std::wstring imagePath;  // full path
};

// The daemons left by the stopped host `hostPid` (which has ended, and
// whose id is held so that no other process has it): processes of the
// daemon's image in `folder` whose parent was that host.
[[nodiscard]] std::vector<std::uint32_t> straysOf(const std::vector<RunningProcess>& processes,
                                                  std::uint32_t hostPid, const std::wstring& folder);

}  // namespace installer
