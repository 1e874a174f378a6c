// The daemon of a given run, found by the id it logged ("pid N").
#pragma once

#include <cstddef>
#include <string>

#include "platform/win/unique_handle.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/process_times.h"
#include "tests/win/support/recording_sink.h"

namespace qvl_test {

// The daemon of the `n`th run (from 1) of the image `imagePath`, as it
// printed its id into `sink`; open while it runs (its script gives the time
// to open it). Invalid if it did not come in time or is gone.
inline platform::win::UniqueKernelHandle daemonOfRun(const RecordingSink& sink, std::size_t n,
                                                     const std::wstring& imagePath) {
    if (!sink.waitForCount(outputStartingWith("pid "), n)) return {};
    std::size_t seen = 0;
    for (const auto& line : sink.outputLines()) {
        if (line.rfind("pid ", 0) != 0 || ++seen != n) continue;
        return openRunning(numberAfter(line, "pid "), imagePath);
    }
    return {};
}

}  // namespace qvl_test
