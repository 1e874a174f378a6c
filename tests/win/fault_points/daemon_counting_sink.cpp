/*
 * Passes log messages on to a recording sink and, at chosen Error calls, first measures the
 * process's running children and open handles. A test picks the errors by number with countAt and
 * later reads each measurement with countsAtError. The mutex guards the choice and the results but
 * is not held while measuring, which can sleep for a long time.
 */
#include "tests/win/fault_points/daemon_counting_sink.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/win/unique_handle.h"
#include "tests/support/patience.h"
#include "tests/win/support/process_counts.h"

namespace qvl_test {

// The process puts itself into a job on the first call, and children started later join it by
// default. The job's active count thus includes the process itself: 3 active means 2 children. The
// static handle keeps the job for later calls.
std::size_t runningChildren() {
    static const platform::win::UniqueKernelHandle job = [] {
        platform::win::UniqueKernelHandle created(::CreateJobObjectW(nullptr, nullptr));
        if (created) ::AssignProcessToJobObject(created.get(), ::GetCurrentProcess());
        return created;
    }();
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr)) {
        return 0;
    }
    return accounting.ActiveProcesses > 0 ? accounting.ActiveProcesses - 1 : 0;
}

// Sets up the job now, since children started before the process joined it would not be counted.
DaemonCountingSink::DaemonCountingSink() { (void)runningChildren(); }

platform::Error DaemonCountingSink::Info(std::uint32_t eventId, std::string_view message) {
    return recorded_.Info(eventId, message);
}

platform::Error DaemonCountingSink::Error(std::uint32_t eventId, std::string_view message) {
    std::size_t index = 0;
    bool counted = false;
    unsigned threads = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Errors are numbered from 1, so countAt({1}) selects the first one this sink receives.
        index = ++errors_;
        counted = countAt_.count(index) != 0;
        threads = threadsWhileCounting_;
    }
    if (counted) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // A thread still winding down may hold handles, so wait until at most the given number
        // remain. Zero skips the wait, and after the deadline the count is taken anyway.
        while (threads != 0 && qvl_test::threadsOf(::GetCurrentProcessId()) > threads &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Under load a handle the run before is just letting go of (seen:
        // one Event) can still be there at one look and gone at the next;
        // a handle a run leaks is there at every look.
        unsigned long handles = qvl_test::ownHandles();
        // The lowest of three looks is kept: 121, 120, 120 gives 120.
        for (int look = 1; look < 3; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            handles = std::min(handles, qvl_test::ownHandles());
        }
        const Counts counts{runningChildren(), handles};
        const std::lock_guard<std::mutex> lock(mutex_);
        counts_[index] = counts;
    }
    // The counts are stored before the error is recorded and errorsSeen_ rises, so a test that
    // waits for either finds them in place.
    const platform::Error recorded = recorded_.Error(eventId, message);
    ++errorsSeen_;
    return recorded;
}

// Replaces the earlier choice but does not restart the numbering, which runs on from the sink's
// first error.
void DaemonCountingSink::countAt(std::set<std::size_t> errors, unsigned threads) {
    const std::lock_guard<std::mutex> lock(mutex_);
    countAt_ = std::move(errors);
    threadsWhileCounting_ = threads;
}

std::optional<DaemonCountingSink::Counts> DaemonCountingSink::countsAtError(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = counts_.find(index);
    if (found == counts_.end()) return std::nullopt;
    return found->second;
}

}  // namespace qvl_test
