// One task that relays both output streams of the daemon, and the end of
// that relay once the daemon has ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/win/unique_handle.h"

namespace winservice {

class OutputRelay {
public:
    // Called on the relay's thread with each line of either stream.
    using LineHandler = std::function<void(std::string_view line)>;

    // Starts a thread (or fails to: nothing is left open then) that reads both pipes (the host's reading ends, open
    // for overlapped reads) and calls `onLine` for each line. The lines of
    // one stream keep their order; the two streams interleave. The relay
    // owns the pipes and closes them when the thread is done.
    [[nodiscard]] static platform::Result<std::unique_ptr<OutputRelay>> start(
        platform::win::UniqueKernelHandle stdoutPipe, platform::win::UniqueKernelHandle stderrPipe,
        LineHandler onLine);
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;
    // Gives up the pipes at once, if finish() has not ended the relay.
    ~OutputRelay();

    // The daemon has ended: reads the pipes to their end for as long as data
    // comes, and returns when both have ended. Only a pipe that stays silent
    // for `silenceBound` (a process that inherited it holds it open, idle)
    // is abandoned; a relay held up by a slow sink is never cut off. Once
    // `runContext` is done (a stop), what is in the pipes gets the same
    // bound in all and the rest is dropped; a thread still in a sink call
    // then is left to end by itself.
    void finish(const platform::Context& runContext, std::chrono::milliseconds silenceBound);

private:
    struct State;
    OutputRelay(std::shared_ptr<State> state, std::thread thread);
    void endThread(std::chrono::milliseconds patience);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace winservice
