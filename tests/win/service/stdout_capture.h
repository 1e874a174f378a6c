// Catches what this process writes to its standard output handle (where a
// console sink made later writes), while the C runtime's own output (the
// test framework's) keeps its original destination.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace qvl_test {

class StdoutCapture {
public:
    StdoutCapture() = default;
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Points the standard output handle at a pipe read by a thread.
    void start();

    [[nodiscard]] std::string text() const;
    [[nodiscard]] int count(const std::string& what) const;
    [[nodiscard]] bool waitFor(const std::string& what, std::chrono::milliseconds timeout) const {
        return waitForCount(what, 1, timeout);
    }
    [[nodiscard]] bool waitForCount(const std::string& what, int n, std::chrono::milliseconds timeout) const;
    // The numbers that follow each `prefix`, as in "pid 1234".
    [[nodiscard]] std::vector<unsigned long> numbersAfter(const std::string& prefix) const;

private:
    [[nodiscard]] int countLocked(const std::string& what) const;

    HANDLE original_ = nullptr;
    platform::win::UniqueKernelHandle read_;
    platform::win::UniqueKernelHandle write_;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
};

}  // namespace qvl_test
