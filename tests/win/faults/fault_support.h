// What the fault cases share: where the programs are, a sink that records
// what the host relays, and the host started in a console beside a
// misbehaving daemon.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/context.h"
#include "platform/win/unique_handle.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/fixture_script.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/job_process.h"
#include "tests/support/patience.h"
#include "tests/win/support/recording_sink.h"
#include "tests/win/support/supervision.h"
#include "tests/win/support/temporary_directory.h"
#include "winservice/child_windows.h"

namespace qvl_test {


// One message as the host logged it.
using Event = qvl_test::LoggedEvent;
using EventPredicate = RecordingSink::EventsPredicate;


// A count from the environment, for suites that run smaller in CI.
[[nodiscard]] unsigned countFromEnvironment(const char* name, unsigned fallback);

// What a case watches: the supervisor with a recording sink, or the real
// host's console output.
class Relay {
public:
    virtual ~Relay() = default;
    [[nodiscard]] virtual std::vector<Event> events() = 0;
    [[nodiscard]] virtual bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) = 0;
    // The supervisor has a daemon run in progress / the host process lives.
    [[nodiscard]] virtual bool running() = 0;
    // The daemon's image, also that of the grandchildren it starts.
    [[nodiscard]] virtual std::wstring daemonPath() const = 0;
};

// The supervisor running `exe` with the fixture's script as its arguments,
// started at once, seen as a relay.
class SupervisorRelay final : public Relay {
public:
    SupervisorRelay(std::wstring exe, std::string_view script, std::chrono::milliseconds restartDelay = kQuickRestart)
        : supervision_(std::move(exe), qvl_test::fixtureArguments(script),
                       {.restartDelay = restartDelay, .started = true}) {}

    [[nodiscard]] std::vector<Event> events() override { return supervision_.sink().events(); }
    [[nodiscard]] bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) override {
        return supervision_.sink().waitUntil(done, timeout);
    }
    [[nodiscard]] bool running() override { return supervision_.running(); }
    [[nodiscard]] std::wstring daemonPath() const override { return supervision_.daemonPath(); }
    [[nodiscard]] qvl_test::Supervision& supervision() { return supervision_; }

private:
    qvl_test::Supervision supervision_;
};

// Where the console host's standard output goes: a file, or a pipe that
// is read only when the test asks for the events (a reader that comes
// late holds the host's writes up meanwhile).
enum class HostOutput { File, Pipe };

// The real host in console mode, installed beside the fixture daemon with
// `script` (see host_install.h), standard output to a file or a pipe. The
// host runs in a job object, so the end of the test ends it and every
// daemon it left.
class ConsoleHost final : public Relay {
public:
    // `extraEnvironment` ("NAME=value") follows this process's environment
    // in the host's, unmerged: the host may see names repeat, as a parent
    // that builds a block can make it.
    explicit ConsoleHost(std::string_view script, const qvl_test::InstallOptions& install = {},
                         const std::vector<std::wstring>& extraEnvironment = {}, HostOutput output = HostOutput::File);
    ConsoleHost(std::string_view script, HostOutput output) : ConsoleHost(script, {}, {}, output) {}
    ~ConsoleHost() override;
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    [[nodiscard]] bool started() const { return host_.started(); }
    [[nodiscard]] bool running() override;
    [[nodiscard]] std::wstring daemonPath() const override { return install_.daemon(); }
    [[nodiscard]] const std::wstring& directory() const { return install_.path(); }
    // The host's console lines read so far, as events.
    [[nodiscard]] std::vector<Event> events() override;
    [[nodiscard]] bool waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) override;

private:
    void readNewOutput();
    qvl_test::HostInstall install_;
    qvl_test::JobProcess host_;
    platform::win::UniqueKernelHandle output_;
    bool outputIsPipe_ = false;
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
// Ends the processes of the image `imagePath` whose ids the events name
// after `prefix` ("holder ").
void endNamedProcesses(const std::vector<Event>& events, std::string_view prefix, const std::wstring& imagePath);

}  // namespace qvl_test
