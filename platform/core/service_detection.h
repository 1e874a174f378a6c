// Whether this process was started by the Windows service manager, decided
// from a snapshot of the process table so the rule itself needs no system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::wstring imageName;  // file name only, as the process table gives it
    std::uint32_t sessionId = 0;
};

struct ProcessSnapshot {
    std::uint32_t parentPid = 0;  // of the process asking
    std::vector<ProcessEntry> processes;
};

// Yes exactly when the parent is among the processes, its image name is
// "services.exe" in any letter case and, if `requireSessionZero`, it runs in
// session 0 (where Windows keeps its services).
[[nodiscard]] bool isServiceManagerParent(const ProcessSnapshot& snapshot, bool requireSessionZero);

}  // namespace platform
