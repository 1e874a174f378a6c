#include "stdout_capture.h"

#include <cstdlib>

namespace qvl_test {

void StdoutCapture::start() {
    if (!::CreatePipe(read_.put(), write_.put(), nullptr, 0)) return;
    original_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, write_.get());
    reader_ = std::thread([this] {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(read_.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, n);
            changed_.notify_all();
        }
    });
}

StdoutCapture::~StdoutCapture() {
    if (!reader_.joinable()) return;
    ::SetStdHandle(STD_OUTPUT_HANDLE, original_);
    write_.reset();
    reader_.join();
}

std::string StdoutCapture::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

int StdoutCapture::countLocked(const std::string& what) const {
    int n = 0;
    for (auto at = text_.find(what); at != std::string::npos; at = text_.find(what, at + what.size())) ++n;
    return n;
}

int StdoutCapture::count(const std::string& what) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(what);
}

bool StdoutCapture::waitForCount(const std::string& what, int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return countLocked(what) >= n; });
}

std::vector<unsigned long> StdoutCapture::numbersAfter(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned long> numbers;
    for (auto at = text_.find(prefix); at != std::string::npos; at = text_.find(prefix, at + prefix.size())) {
        numbers.push_back(std::strtoul(text_.c_str() + at + prefix.size(), nullptr, 10));
    }
    return numbers;
}

}  // namespace qvl_test
