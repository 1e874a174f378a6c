/*
 * Launches the real host in a console, turns its standard output into events, and gives the fault
 * tests ways to wait on and sift them. Output is read only when a test calls events() or
 * waitUntil(): raw bytes gather in pending_, and each complete line is parsed and added to
 * events_. Nothing here locks, so one ConsoleHost belongs to one thread at a time.
 */
#include "tests/win/faults/fault_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "platform/core/utf.h"
#include "tests/win/support/processes.h"
#include "winservice/host_texts.h"

namespace qvl_test {

using platform::win::UniqueKernelHandle;

unsigned countFromEnvironment(const char* name, unsigned fallback) {
    char value[32];
    const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
    // The call returns 0 for an unset variable and the size it needs when the buffer is too small.
    // In both cases the buffer holds no usable value.
    if (n == 0 || n >= sizeof value) return fallback;
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

namespace {

// "Quarvel.info(5): text" or "Quarvel.error(1): text".
Event parseConsoleLine(std::string_view line) {
    Event event;
    constexpr std::string_view kInfo = "Quarvel.info(";
    constexpr std::string_view kError = "Quarvel.error(";
    std::string_view rest;
    if (line.substr(0, kInfo.size()) == kInfo) {
        rest = line.substr(kInfo.size());
    } else if (line.substr(0, kError.size()) == kError) {
        event.error = true;
        rest = line.substr(kError.size());
    } else {
        // The marker id keeps such a line out of hasInfo() and between(), which ask for
        // kDaemonOutput, while its text stays in the list.
        event.id = 0xffffffffu;  // not a sink line
        event.text = std::string(line);
        return event;
    }
    // The first "): " ends the id and later ones belong to the message: "Quarvel.info(5): a): b"
    // gives id 5 and the text "a): b".
    const std::size_t close = rest.find("): ");
    if (close == std::string_view::npos) {
        event.id = 0xffffffffu;
        event.text = std::string(line);
        return event;
    }
    event.id = static_cast<std::uint32_t>(std::strtoul(std::string(rest.substr(0, close)).c_str(), nullptr, 10));
    event.text = std::string(rest.substr(close + 3));
    return event;
}

}  // namespace

ConsoleHost::ConsoleHost(std::string_view script, const qvl_test::InstallOptions& install,
                         const std::vector<std::wstring>& extraEnvironment, HostOutput output)
    : install_(script, install) {
    if (!install_.ok()) return;
    UniqueKernelHandle pipeEnd;
    if (output == HostOutput::Pipe) {
        outputIsPipe_ = true;
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!::CreatePipe(output_.put(), pipeEnd.put(), &inheritable, 0)) return;
        ::SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
    }
    host_ = install_.startInConsole({}, extraEnvironment, pipeEnd.get());
    if (!outputIsPipe_) {
        // OPEN_EXISTING needs the file to be there, so this follows the launch. Sharing for
        // writing lets the host keep its handle open, and this handle's own position lets each
        // read resume where the last one stopped.
        output_ = UniqueKernelHandle(::CreateFileW(install_.stdoutPath().c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    }
}

// Ending the host here comes before the members are destroyed. Left to them, output_ would close
// first, under a host that may still be writing.
ConsoleHost::~ConsoleHost() { host_.end(); }

bool ConsoleHost::running() {
    // A zero timeout only polls: WAIT_TIMEOUT means that the process has not ended.
    return started() && ::WaitForSingleObject(host_.process(), 0) == WAIT_TIMEOUT;
}

void ConsoleHost::readNewOutput() {
    if (!output_) return;
    char buffer[1 << 16];
    DWORD n = 0;
    // A pipe is read only as far as it holds data, so a read never waits.
    DWORD waiting = 0;
    // For a file, a read of 0 bytes marks the present end and stops the loop. The next call picks
    // up whatever was added since.
    while ((!outputIsPipe_ || (::PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0)) &&
           ::ReadFile(output_.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
        pending_.append(buffer, n);
    }
    std::size_t start = 0;
    // Only complete lines become events: "ab\ncd" yields "ab" and leaves "cd" pending until its
    // line feed arrives. The erase comes once after the loop, so a flood does not shift the buffer
    // for every line.
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
        events_.push_back(parseConsoleLine(std::string_view(pending_).substr(start, end - start)));
        start = end + 1;
    }
    pending_.erase(0, start);
}

std::vector<Event> ConsoleHost::events() {
    readNewOutput();
    return events_;
}

bool ConsoleHost::waitUntil(const EventPredicate& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        readNewOutput();
        // Testing before looking at the clock means that even a zero timeout checks once, and
        // output from the last sleep still counts.
        if (done(events_)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// Counts the events that match, looking only at those it has not seen yet:
// the events only grow, and a flood brings a million of them.
EventPredicate countAtLeast(std::function<bool(const Event&)> matches, std::size_t count) {
    struct Progress {
        std::size_t scanned = 0;
        std::size_t seen = 0;
    };
    // Copies of the predicate share this progress, so copying one does not restart its count.
    auto progress = std::make_shared<Progress>();
    return [matches = std::move(matches), count, progress](const std::vector<Event>& events) {
        // A shorter list must be a different one, so counting starts again. A different list at
        // least as long goes unnoticed, so use a predicate on one relay only.
        if (events.size() < progress->scanned) *progress = Progress{};
        for (; progress->scanned < events.size(); ++progress->scanned) {
            if (matches(events[progress->scanned])) ++progress->seen;
        }
        return progress->seen >= count;
    };
}

}  // namespace

EventPredicate hasInfo(std::string text) { return infoCountAtLeast(std::move(text), 1); }

EventPredicate errorCountAtLeast(std::size_t count) {
    return countAtLeast([](const Event& event) { return event.error; }, count);
}

EventPredicate infoCountAtLeast(std::string text, std::size_t count) {
    return countAtLeast(
        [text = std::move(text)](const Event& event) {
            return !event.error && event.id == winservice::event_id::kDaemonOutput && event.text == text;
        },
        count);
}

// Without the begin marker the result is empty; without the end marker it runs to the last event.
// A repeated begin marker counts as content.
std::vector<std::string> between(const std::vector<Event>& events, std::string_view begin, std::string_view end) {
    std::vector<std::string> inside;
    bool open = false;
    for (const Event& event : events) {
        if (event.error || event.id != winservice::event_id::kDaemonOutput) continue;
        if (!open) {
            open = event.text == begin;
            continue;
        }
        if (event.text == end) break;
        inside.push_back(event.text);
    }
    return inside;
}

std::vector<Event> errors(const std::vector<Event>& events) {
    std::vector<Event> found;
    for (const Event& event : events) {
        if (event.error) found.push_back(event);
    }
    return found;
}

std::vector<std::string> numbered(const std::vector<Event>& events, std::string_view tag) {
    std::vector<std::string> lines;
    for (const Event& event : events) {
        // Only texts of exactly 59 bytes count, so a cut or joined line shows up as a missing one.
        // The length test also keeps the index after the tag in range for the short tags used.
        if (!event.error && event.text.size() == 59 && event.text.compare(0, tag.size(), tag) == 0 &&
            event.text[tag.size()] == ' ') {
            lines.push_back(event.text);
        }
    }
    return lines;
}

void endNamedProcesses(const std::vector<Event>& events, std::string_view prefix, const std::wstring& imagePath) {
    for (const Event& event : events) {
        if (event.text.compare(0, prefix.size(), prefix) != 0) continue;
        // The number after the prefix is the process id: "holder 1234" asks for process 1234 to be
        // ended.
        endProcess(std::strtoul(event.text.c_str() + prefix.size(), nullptr, 10), imagePath);
    }
}

}  // namespace qvl_test
