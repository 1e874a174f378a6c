// Two output pipes as a daemon run has them, their writing ends held by the
// test (as the daemon, or a grandchild that inherited them, would hold
// them), and a relay of their reading ends that records each line, run on
// the test's thread with events of the test's for the daemon's end and the
// stop.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/pipe.h"
#include "platform/win/unique_handle.h"
#include "winservice/output_relay.h"

namespace qvl_test {

class RelayedPipes {
public:
    static constexpr std::size_t kOut = 0;
    static constexpr std::size_t kErr = 1;

    // Each line takes `lineDelay` to relay, as with a slow sink.
    explicit RelayedPipes(std::chrono::milliseconds lineDelay = {}) : recorder_(lineDelay) {
        std::array<platform::win::UniqueKernelHandle, 2> reads;
        for (std::size_t i = 0; i < 2; ++i) {
            using platform::win::FaultSite;
            using Sites = platform::win::OverlappedPipeSites;
            auto pipe = platform::win::createOverlappedReadPipe(
                i == kOut ? Sites{FaultSite::StdoutPipeServer, FaultSite::StdoutPipeClient}
                          : Sites{FaultSite::StderrPipeServer, FaultSite::StderrPipeClient});
            if (!pipe.ok()) {
                error_ = pipe.error();
                return;
            }
            reads[i] = std::move(pipe.value().read);
            writers_[i] = std::move(pipe.value().write);
        }
        auto relay = winservice::OutputRelay::open(std::move(reads[kOut]), std::move(reads[kErr]));
        if (relay.ok()) {
            relay_.emplace(std::move(relay).value());
        } else {
            error_ = relay.error();
        }
    }

    // False if the relay could not be opened; error() says why.
    [[nodiscard]] bool opened() const { return relay_.has_value(); }
    [[nodiscard]] const platform::Error& error() const { return error_; }

    // Relays on this thread until the daemon has ended (endDaemon()) and
    // its output is drained, or stop().
    [[nodiscard]] platform::Result<winservice::RelayEnd> relay() {
        const HANDLE stops[] = {stop_.get()};
        return relay_->run(daemon_.get(), stops, recorder_);
    }
    // The daemon's end and the stop, as their events; either may come
    // from another thread.
    void endDaemon() const { ::SetEvent(daemon_.get()); }
    void stop() const { ::SetEvent(stop_.get()); }

    // False once the relay has let go of the pipe (or it was closed here).
    [[nodiscard]] bool write(std::size_t stream, std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!writers_[stream] || !::WriteFile(writers_[stream].get(), bytes.data(),
                                                  static_cast<DWORD>(bytes.size()), &written, nullptr)) {
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }
    void close(std::size_t stream) { writers_[stream].reset(); }

    [[nodiscard]] std::vector<std::string> lines() const { return recorder_.lines(); }

private:
    class Recorder final : public winservice::LineHandler {
    public:
        explicit Recorder(std::chrono::milliseconds lineDelay) : lineDelay_(lineDelay) {}
        void onLine(std::string_view line) override {
            if (lineDelay_.count() > 0) ::Sleep(static_cast<DWORD>(lineDelay_.count()));
            const std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
        }
        [[nodiscard]] std::vector<std::string> lines() const {
            const std::lock_guard<std::mutex> lock(mutex_);
            return lines_;
        }

    private:
        std::chrono::milliseconds lineDelay_;
        mutable std::mutex mutex_;
        std::vector<std::string> lines_;
    };

    Recorder recorder_;
    platform::win::UniqueKernelHandle daemon_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    platform::win::UniqueKernelHandle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::array<platform::win::UniqueKernelHandle, 2> writers_;
    std::optional<winservice::OutputRelay> relay_;
    platform::Error error_;
};

}  // namespace qvl_test
