// A program started in a job of its own, so that the end of the test ends
// it and every process it left behind.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

// A file (or "NUL") opened for a started program to inherit as one of its
// standard handles; invalid if it cannot be opened.
[[nodiscard]] platform::win::UniqueKernelHandle inheritableFile(const std::wstring& path, DWORD access,
                                                                DWORD disposition);

struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

class JobProcess {
public:
    JobProcess() = default;
    // Starts `program` with `arguments` (none if empty) in `directory`
    // (this process's own if empty) with the environment `block` (entries
    // ended by NUL, then a NUL; this process's own if empty); not started()
    // if it could not start.
    [[nodiscard]] static JobProcess start(const std::wstring& program, const std::wstring& arguments,
                                          const StandardHandles& handles, const std::wstring& directory = {},
                                          const std::wstring& block = {});
    JobProcess(JobProcess&&) = default;
    JobProcess& operator=(JobProcess&&) = default;
    ~JobProcess() { end(); }

    [[nodiscard]] bool started() const { return process() != nullptr; }
    [[nodiscard]] HANDLE process() const { return process_.process(); }
    [[nodiscard]] DWORD processId() const { return process_.processId(); }
    // The program has started and not ended yet.
    [[nodiscard]] bool running() const;
    // The program's exit code once it has ended within `limit`.
    [[nodiscard]] std::optional<unsigned long> exitCode(std::chrono::milliseconds limit) const;
    // Ends every process of the job, waiting a while for the program's end.
    void end();

private:
    platform::win::UniqueKernelHandle job_;
    platform::win::ProcessInformation process_;
};

}  // namespace qvl_test
