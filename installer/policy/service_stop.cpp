/*
 * Picks from a process list the daemons whose parent is the stopped host and whose image lies
 * directly in the given folder.
 */
#include "installer/policy/service_stop.h"

#include "installer/policy/install_folder.h"

namespace installer {

std::vector<std::uint32_t> straysOf(const std::vector<RunningProcess>& processes, std::uint32_t hostPid,
                                    const std::wstring& folder) {
    std::vector<std::uint32_t> strays;
    if (hostPid == 0) return strays;
    // Trailing separators go first, so `C:\` and `C:` give the same daemon path.
    std::wstring daemon = folder;
    while (!daemon.empty() && daemon.back() == L'\\') daemon.pop_back();
    daemon += L"\\qvl-gatewayd.exe";
    for (const auto& process : processes) {
        if (process.parentPid == hostPid && sameFolder(process.imagePath, daemon)) strays.push_back(process.pid);
    }
    return strays;
}

}  // namespace installer
