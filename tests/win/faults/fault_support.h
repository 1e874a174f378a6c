// What the fault cases share: where the programs are, a sink that records
// what the host relays, and the host started in a console beside a
// misbehaving daemon.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/log_sink.h"
#include "platform/win/unique_handle.h"
#include "winservice/child_windows.h"

namespace faults {

// One message as the host logged it.
struct Event {
    bool error = false;
    std::uint32_t id = 0;
    std::string text;
};

inline void PrintTo(const Event& event, std::ostream* os) {
    *os << (event.error ? "error(" : "info(") << event.id << "): " << event.text.substr(0, 200);
}

using EventPredicate = std::function<bool(const std::vector<Event>&)>;

// A unix path of the build (as CMake knows it) in the form Windows calls
// under Wine accept.
[[nodiscard]] std::wstring windowsPath(std::string_view buildPath);
[[nodiscard]] std::wstring fixturePath(std::wstring_view exeName);
[[nodiscard]] std::wstring hostPath();

// A count from the environment, for suites that run smaller in CI.
[[nodiscard]] unsigned countFromEnvironment(const char* name, unsigned fallback);

// A fresh directory under the temporary directory; removed with its files.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    [[nodiscard]] const std::wstring& path() const { return path_; }
    [[nodiscard]] std::wstring file(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

private:
    std::wstring path_;
};

void writeFile(const std::wstring& path, std::string_view content);
[[nodiscard]] bool copyFile(const std::wstring& from, const std::wstring& to);

// Records every message; tests wait for what they expect to arrive.
class RecordingSink final : public platform::LogSink {
public:
    platform::Error Info(std::uint32_t eventId, std::string_view message) override;
    platform::Error Error(std::uint32_t eventId, std::string_view message) override;
    platform::Error Close() override { return {}; }

    // Waits until `done` holds for the events so far; true if it did in time.
    [[nodiscard]] bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout);
    [[nodiscard]] std::vector<Event> events();

private:
    void record(bool error, std::uint32_t eventId, std::string_view message);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// What a case watches: the supervisor with a recording sink, or the real
// host's console output.
class Relay {
public:
    virtual ~Relay() = default;
    [[nodiscard]] virtual std::vector<Event> events() = 0;
    [[nodiscard]] virtual bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) = 0;
    // The supervisor has a daemon run in progress / the host process lives.
    [[nodiscard]] virtual bool running() = 0;
};

// The supervisor running `exe` with the flood script as its arguments.
class SupervisedDaemon final : public Relay {
public:
    SupervisedDaemon(std::wstring exe, std::wstring_view script,
                     std::chrono::milliseconds restartDelay = std::chrono::milliseconds(200));
    ~SupervisedDaemon() override;
    SupervisedDaemon(const SupervisedDaemon&) = delete;
    SupervisedDaemon& operator=(const SupervisedDaemon&) = delete;

    [[nodiscard]] std::vector<Event> events() override { return sink_->events(); }
    [[nodiscard]] bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) override {
        return sink_->waitUntil(done, timeout);
    }
    [[nodiscard]] bool running() override;
    // Cancels the service-lifetime context; true if the run then ended in
    // `timeout`.
    [[nodiscard]] bool stop(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    std::shared_ptr<winservice::cpsvc> supervisor_;
    platform::CancelFunc cancel_;
};

// The real host in console mode, in a directory of its own beside the flood
// daemon (as qvl-gatewayd.exe) and its script, standard output to a file.
// The host runs in a job object, so the end of the test ends it and every
// daemon it left.
class ConsoleHost final : public Relay {
public:
    // `daemon` empty: no qvl-gatewayd.exe; `daemonContent` non-empty: a file
    // with that content in its place.
    explicit ConsoleHost(std::wstring_view script, std::wstring_view daemon = L"flood_daemon.exe",
                         std::string_view daemonContent = {});
    ~ConsoleHost() override;
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    [[nodiscard]] bool started() const { return process_.process() != nullptr; }
    [[nodiscard]] bool running() override;
    [[nodiscard]] const std::wstring& daemonPath() const { return daemonPath_; }
    [[nodiscard]] const std::wstring& directory() const { return directory_.path(); }
    // The host's console lines read so far, as events.
    [[nodiscard]] std::vector<Event> events() override;
    [[nodiscard]] bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) override;

private:
    void readNewOutput();
    TempDirectory directory_;
    std::wstring daemonPath_;
    platform::win::UniqueKernelHandle job_;
    platform::win::ProcessInformation process_;
    platform::win::UniqueKernelHandle output_;
    std::string pending_;
    std::vector<Event> events_;
};

// Predicates over the recorded events.
[[nodiscard]] EventPredicate hasInfo(std::string text);
[[nodiscard]] EventPredicate errorCountAtLeast(std::size_t count);
[[nodiscard]] EventPredicate infoCountAtLeast(std::string text, std::size_t count);

// The daemon-output messages (id 5) strictly between the markers BEGIN and
// END, in the order they came.
[[nodiscard]] std::vector<std::string> between(const std::vector<Event>& events, std::string_view begin,
                                               std::string_view end);
[[nodiscard]] std::vector<Event> errors(const std::vector<Event>& events);
// The messages of one stream's numbered lines ("out" or "err"), in order.
[[nodiscard]] std::vector<std::string> numbered(const std::vector<Event>& events, std::string_view tag);
// The line the flood daemon writes as number `index` of stream `tag`.
[[nodiscard]] std::string numberedLine(std::string_view tag, unsigned index);
// The long line the flood daemon writes for "long:SIZE", without its "\n".
[[nodiscard]] std::string longLine(std::size_t size);
// Ends the processes whose ids the events name after `prefix` ("gpid:").
void endNamedProcesses(const std::vector<Event>& events, std::string_view prefix);

}  // namespace faults
