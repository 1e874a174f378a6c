// A task that relays one output stream of the daemon, and the bounded end
// of that relay once the daemon has ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/core/line_scanner.h"
#include "platform/win/unique_handle.h"

namespace winservice {

class OutputRelay {
public:
    using Body = std::function<void(platform::LineScanner&)>;

    // Starts a thread that runs `body` over a line scanner reading `pipe`.
    // The relay owns the pipe and closes it when the thread is done.
    OutputRelay(platform::win::UniqueKernelHandle pipe, Body body);
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;
    ~OutputRelay();

    // Lets the relay read to the end of the stream until `deadline`, then
    // ends its pending read, so a process that still holds the pipe's
    // writing end (a grandchild of the daemon, say) cannot hold the caller.
    void finish(std::chrono::steady_clock::time_point deadline);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace winservice
