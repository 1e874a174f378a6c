// What the benchmark driver needs of Windows and of the Wine it runs on:
// programs started in a job with their output in a file, clocks, process
// figures, and the unix side of a process (its id, its wake-ups, and the
// SIGINT that Wine turns into a console's Ctrl+C).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/unique_handle.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/job_process.h"
#include "tests/win/support/process_counts.h"
#include "tests/win/support/temporary_directory.h"

namespace bench {

using qvl_test::copyFile;
using qvl_test::fixturePath;
using qvl_test::readWholeFile;
using qvl_test::TemporaryDirectory;
using qvl_test::windowsPath;
using qvl_test::writeFile;

// A program started in a job of its own (so everything it starts ends with
// it), standard output to a file, standard input and error NUL; nothing if
// it could not start.
[[nodiscard]] std::optional<qvl_test::JobProcess> launch(const std::wstring& program, const std::wstring& arguments,
                                                         const std::wstring& outputFile);

// Monotonic milliseconds with sub-millisecond resolution.
[[nodiscard]] double nowMs();

// Waits until the file ends with `tail`; the time it was seen, or nothing
// after `timeout`. Checks every millisecond.
[[nodiscard]] std::optional<double> waitForTail(const std::wstring& file, std::string_view tail,
                                                std::chrono::milliseconds timeout);
// Waits until the file holds `text` somewhere; returns the file's content.
[[nodiscard]] std::optional<std::string> waitForText(const std::wstring& file, std::string_view text,
                                                     std::chrono::milliseconds timeout);

struct Memory {
    double peakWorkingSetMb = 0;
    double privateMb = 0;
};
[[nodiscard]] Memory memoryOf(HANDLE process);
[[nodiscard]] double cpuMsOf(HANDLE process);
// The Windows threads of a process; under Wine each costs about 1 MB.
using qvl_test::threadsOf;

// The unix process whose command line names `marker`; 0 when none does.
[[nodiscard]] long unixProcessNaming(std::wstring_view marker);
// Context switches (voluntary and not) of all the process's threads so far:
// every wake-up of the process counts once at least.
[[nodiscard]] std::optional<std::uint64_t> unixContextSwitches(long unixPid);
// Sends SIGINT, which Wine delivers to a console program as CTRL_C_EVENT.
[[nodiscard]] bool unixInterrupt(long unixPid);

[[nodiscard]] double median(std::vector<double> values);

}  // namespace bench
