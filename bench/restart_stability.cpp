// A test build of the supervisor with a 1 ms restart delay: runs the fixture
// daemon (which exits at once with status 3) the given number of times and
// prints this process's handle count, private bytes and live heap bytes
// after run 100 and after the last run, each taken at the same point of a
// run: when the run reports its end. Private bytes also count pages that
// short-lived threads touched and the allocator keeps; the live heap (the
// busy blocks of every process heap) is what a leak would grow.
//   restart_stability.exe [runs [daemon path]]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/core/utf.h"
#include "platform/win/windows_support.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/process_counts.h"
#include "tests/win/support/supervision.h"

// After <windows.h>, which it needs.
#include <psapi.h>

namespace {

struct Snapshot {
    DWORD handles = 0;
    double privateKb = 0;
    unsigned long long heapBytes = 0;
};

// The bytes in busy blocks of all the process's heaps.
unsigned long long liveHeapBytes() {
    std::vector<HANDLE> heaps(64);
    DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = ::GetProcessHeaps(count, heaps.data());
    }
    unsigned long long busy = 0;
    for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
        if (!::HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
        }
        ::HeapUnlock(heaps[i]);
    }
    return busy;
}

Snapshot snapshot() {
    Snapshot taken;
    if (!::GetProcessHandleCount(::GetCurrentProcess(), &taken.handles) || taken.handles == 0) {
        taken.handles = qvl_test::handlesOf(::GetCurrentProcessId());
    }
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
        // Wine leaves PrivateUsage 0; PagefileUsage is the same commit charge.
        const SIZE_T privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
        taken.privateKb = static_cast<double>(privateBytes) / 1024.0;
    }
    taken.heapBytes = liveHeapBytes();
    return taken;
}

class CountingSink final : public platform::LogSink {
public:
    explicit CountingSink(unsigned runs) : runs_(runs) {}

    platform::Error Info(std::uint32_t, std::string_view) override { return {}; }
    platform::Error Error(std::uint32_t, std::string_view) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_;
        if (ended_ == 100) early_ = snapshot();
        if (ended_ % 500 == 0) {
            const Snapshot now = snapshot();
            std::fprintf(stderr, "after run %u: %lu handles, %.0f KB private, %llu bytes live heap\n", ended_,
                         static_cast<unsigned long>(now.handles), now.privateKb, now.heapBytes);
        }
        if (ended_ == runs_) {
            late_ = snapshot();
            done_.notify_all();
        }
        return {};
    }
    platform::Error Close() override { return {}; }

    bool waitDone(std::chrono::minutes timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, timeout, [this] { return ended_ >= runs_; });
    }
    Snapshot early() {
        std::lock_guard<std::mutex> lock(mutex_);
        return early_;
    }
    Snapshot late() {
        std::lock_guard<std::mutex> lock(mutex_);
        return late_;
    }

private:
    const unsigned runs_;
    std::mutex mutex_;
    std::condition_variable done_;
    unsigned ended_ = 0;
    Snapshot early_;
    Snapshot late_;
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned runs = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
    if (runs < 100) return 2;
    auto sink = std::make_shared<CountingSink>(runs);
    const std::wstring daemon = argc > 2 ? platform::utf8ToUtf16(argv[2]) : qvl_test::daemonFixture();
    qvl_test::Supervision supervision(daemon, {L"exit 3"}, {.restartDelay = std::chrono::milliseconds(1), .logTo = sink});
    const auto started = std::chrono::steady_clock::now();
    supervision.start();
    const bool done = sink->waitDone(std::chrono::minutes(30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    static_cast<void>(supervision.stop(std::chrono::seconds(10)));
    if (!done) return 1;
    const Snapshot early = sink->early();
    const Snapshot late = sink->late();
    std::printf(
        "runs=%u seconds=%.1f handles100=%lu handles%u=%lu privatekb100=%.0f privatekb%u=%.0f heapbytes100=%llu "
        "heapbytes%u=%llu\n",
        runs, seconds, static_cast<unsigned long>(early.handles), runs, static_cast<unsigned long>(late.handles),
        early.privateKb, runs, late.privateKb, early.heapBytes, runs, late.heapBytes);
    return 0;
}
