// Two output pipes as a daemon run has them, their writing ends held by the
// test (as the daemon, or a grandchild that inherited them, would hold
// them), and a relay of their reading ends that records each line.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/pipe.h"
#include "winservice/output_relay.h"

namespace qvl_test {

class RelayedPipes {
public:
    static constexpr std::size_t kOut = 0;
    static constexpr std::size_t kErr = 1;

    // Each line takes `lineDelay` to relay, as with a slow sink.
    explicit RelayedPipes(std::chrono::milliseconds lineDelay = {}) {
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
        auto relay = winservice::OutputRelay::start(
            std::move(reads[kOut]), std::move(reads[kErr]), [record = record_, lineDelay](std::string_view line) {
                if (lineDelay.count() > 0) ::Sleep(static_cast<DWORD>(lineDelay.count()));
                const std::lock_guard<std::mutex> lock(record->mutex);
                record->lines.emplace_back(line);
            });
        if (relay.ok()) {
            relay_ = std::move(relay).value();
        } else {
            error_ = relay.error();
        }
    }

    // Null if the relay could not start; error() says why.
    [[nodiscard]] winservice::OutputRelay* relay() { return relay_.get(); }
    [[nodiscard]] const platform::Error& error() const { return error_; }
    void endRelay() { relay_.reset(); }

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

    [[nodiscard]] std::vector<std::string> lines() const {
        const std::lock_guard<std::mutex> lock(record_->mutex);
        return record_->lines;
    }

private:
    // Shared with the relay's thread, which may outlive this object.
    struct Record {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    std::array<platform::win::UniqueKernelHandle, 2> writers_;
    std::unique_ptr<winservice::OutputRelay> relay_;
    platform::Error error_;
};

}  // namespace qvl_test
