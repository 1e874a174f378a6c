// One task that relays both output streams of the daemon, and the end of
// that relay once the daemon has ended.
#pragma once

#include <chrono>
#include <concepts>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/win/unique_handle.h"

namespace winservice {

// What becomes of each line; called on the relay's thread.
class LineHandler {
public:
    virtual ~LineHandler() = default;
    virtual void onLine(std::string_view line) = 0;
};

class OutputRelay {
public:
    // Starts a thread (or fails to: nothing is left open then) that reads
    // both pipes (the host's reading ends, open for overlapped reads) and
    // hands each line to `handler`. The lines of one stream keep their
    // order; the two streams interleave. The relay owns the pipes and
    // closes them when the thread is done.
    [[nodiscard]] static platform::Result<std::unique_ptr<OutputRelay>> start(
        platform::win::UniqueKernelHandle stdoutPipe, platform::win::UniqueKernelHandle stderrPipe,
        std::shared_ptr<LineHandler> handler);
    // The same with a callable as the handler.
    template <typename OnLine>
        requires std::invocable<OnLine&, std::string_view>
    [[nodiscard]] static platform::Result<std::unique_ptr<OutputRelay>> start(
        platform::win::UniqueKernelHandle stdoutPipe, platform::win::UniqueKernelHandle stderrPipe, OnLine onLine) {
        return start(std::move(stdoutPipe), std::move(stderrPipe),
                     std::make_shared<CallingHandler<OnLine>>(std::move(onLine)));
    }
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;
    // Gives up the pipes at once, if finish() has not ended the relay.
    ~OutputRelay();

    // The daemon has ended: relays what the pipes held at this moment (and
    // the read in flight, which may hold the daemon's last bytes), however
    // slow the handler, and returns once that is done. What comes later is
    // a process that inherited the pipes (a grandchild), and is not
    // relayed; a pipe silent for `silenceBound` is given up too. Once
    // `runContext` is done (a stop), the rest is dropped; a thread still in
    // a handler call then is left to end by itself.
    void finish(const platform::Context& runContext, std::chrono::milliseconds silenceBound);

private:
    template <typename OnLine>
    class CallingHandler final : public LineHandler {
    public:
        explicit CallingHandler(OnLine onLine) : onLine_(std::move(onLine)) {}
        void onLine(std::string_view line) override { onLine_(line); }

    private:
        OnLine onLine_;
    };

    struct State;
    OutputRelay(std::shared_ptr<State> state, std::thread thread);
    void endThread(std::chrono::milliseconds patience);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace winservice
