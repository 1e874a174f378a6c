// The host's benchmarks under Wine. Each figure is printed beside its limit,
// which is measured in the same run (a minimal relay, a trivial exe), and
// the ratio of the two.
//   qvl_bench.exe [--lines N] [--line-writes N] [--repeats N]
//                 [--idle-seconds N] [--stop-runs N] [--restart-runs N]
//                 [--only throughput|idle|stop|restart]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "platform/core/utf.h"
#include "platform/win/console_sink.h"
#include "tests/win/support/host_install.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/test_service.h"
#include "winservice/host_texts.h"
#include "tests/support/patience.h"

namespace bench {
namespace {

struct Options {
    unsigned lines = 1000000;      // written in blocks of about 64 KB
    unsigned lineWrites = 100000;  // written one write a line
    unsigned repeats = 3;
    unsigned idleSeconds = 30;
    unsigned stopRuns = 20;
    unsigned restartRuns = 2000;
    std::string only;  // one part of the benchmark, or all
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (!std::strcmp(argv[i], "--lines")) options.lines = value;
        if (!std::strcmp(argv[i], "--line-writes")) options.lineWrites = value;
        if (!std::strcmp(argv[i], "--only")) options.only = argv[i + 1];
        if (!std::strcmp(argv[i], "--repeats")) options.repeats = value;
        if (!std::strcmp(argv[i], "--idle-seconds")) options.idleSeconds = value;
        if (!std::strcmp(argv[i], "--stop-runs")) options.stopRuns = value;
        if (!std::strcmp(argv[i], "--restart-runs")) options.restartRuns = value;
    }
    return options;
}

struct Row {
    std::string figure;
    std::string measured;
    std::string limit;
    std::string ratio;
    std::string goal;
};

std::vector<Row> rows;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

void add(std::string figure, std::string measured, std::string limit, std::string ratio, std::string goal) {
    rows.push_back(Row{std::move(figure), std::move(measured), std::move(limit), std::move(ratio), std::move(goal)});
    const Row& row = rows.back();
    std::fprintf(stderr, "  %s: %s (limit %s, ratio %s)\n", row.figure.c_str(), row.measured.c_str(),
                 row.limit.c_str(), row.ratio.c_str());
}

void printTable() {
    std::printf("\n| figure | measured | limit (same run) | ratio | goal |\n|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        std::printf("| %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.measured.c_str(), row.limit.c_str(),
                    row.ratio.c_str(), row.goal.c_str());
    }
}


// A daemon line as the host writes it in a console.
std::string consoleLine(std::string_view text) {
    return platform::win::consoleLine(winservice::kSinkName, "info", winservice::event_id::kDaemonOutput, text);
}

// The host installed beside the fixture daemon with `script`, started in a
// console.
class HostDirectory {
public:
    explicit HostDirectory(const std::string& script) : install_(script) {}
    [[nodiscard]] bool ok() const { return install_.ok(); }
    [[nodiscard]] std::wstring output() const { return install_.stdoutPath(); }
    // What names the host's unix process, and not its daemon's.
    [[nodiscard]] std::wstring unixMarker() const { return install_.name() + L"\\qvl-gatewayd-service"; }
    [[nodiscard]] std::optional<qvl_test::JobProcess> start() const {
        qvl_test::JobProcess host = install_.startInConsole();
        if (!host.started()) return std::nullopt;
        return host;
    }

private:
    qvl_test::HostInstall install_;
};

struct RelayRun {
    double ms = -1;
    Memory memory;
};

// How the daemon writes its lines: "lines N" in blocks, "flood N" one
// write a line.
struct WritePattern {
    const char* step;
    const char* name;
};
constexpr WritePattern kBulk{"lines", "in 60-64 KB writes"};
constexpr WritePattern kLineWrites{"flood", "one write a line"};

RelayRun hostRelay(const WritePattern& pattern, unsigned lines) {
    HostDirectory directory(std::string(pattern.step) + " " + std::to_string(lines) + "\nout END\nwait-forever\n");
    if (!directory.ok()) return {};
    const double started = nowMs();
    std::optional<qvl_test::JobProcess> host = directory.start();
    if (!host) return {};
    const auto ended = waitForTail(directory.output(), consoleLine("END"), std::chrono::minutes(10));
    if (!ended) return {};
    RelayRun run{*ended - started, memoryOf(host->process())};
    return run;
}

double floorRelay(const WritePattern& pattern, unsigned lines) {
    TemporaryDirectory directory;
    const std::wstring output = directory.file(L"floor.txt");
    const std::wstring arguments = L"\"" + qvl_test::daemonFixture() + L"\" \"" + platform::utf8ToUtf16(pattern.step) +
                                   L" " + std::to_wstring(lines) + L"\" \"out END\" wait-forever";
    const double started = nowMs();
    std::optional<qvl_test::JobProcess> floor = launch(fixturePath(L"min_relay.exe"), arguments, output);
    if (!floor) return -1;
    const auto ended = waitForTail(output, consoleLine("END"), std::chrono::minutes(10));
    return ended ? *ended - started : -1;
}

// The host's memory after the bulk flood; none when that part did not run.
std::optional<Memory> floodMemory;

// The host and the floor in turns, so that both meet the same load; returns
// the memory of the host's last run.
[[nodiscard]] Memory throughput(const WritePattern& pattern, unsigned lines, unsigned repeats) {
    std::fprintf(stderr, "relay throughput, daemon writing %s: %u lines, %u runs each\n", pattern.name, lines,
                 repeats);
    std::vector<double> host;
    std::vector<double> floor;
    Memory memory;
    for (unsigned i = 0; i < repeats; ++i) {
        const RelayRun run = hostRelay(pattern, lines);
        if (run.ms > 0) host.push_back(run.ms);
        memory = run.memory;
        const double floorMs = floorRelay(pattern, lines);
        if (floorMs > 0) floor.push_back(floorMs);
    }
    const std::string figure =
        "relay throughput, " + std::to_string(lines) + " lines " + pattern.name + " (lines/s, median)";
    if (host.empty() || floor.empty()) {
        add(figure, "failed", "-", "-", "within 1.2x of the floor");
        return memory;
    }
    const double hostRate = lines / (median(host) / 1000.0);
    const double floorRate = lines / (median(floor) / 1000.0);
    add(figure, format("%.0f", hostRate), format("%.0f (floor: least relay, same daemon)", floorRate),
        format("%.2fx", floorRate / hostRate), "ratio <= 1.2");
    return memory;
}

void throughput(const Options& options) {
    floodMemory = throughput(kBulk, options.lines, options.repeats);
    (void)throughput(kLineWrites, options.lineWrites, options.repeats);
}

void idleAndMemory(const Options& options) {
    std::fprintf(stderr, "idle cost: %u s with a silent daemon\n", options.idleSeconds);
    HostDirectory directory("out READY\nwait-forever\n");
    std::optional<qvl_test::JobProcess> host = directory.ok() ? directory.start() : std::nullopt;
    if (!host || !waitForTail(directory.output(), consoleLine("READY"), qvl_test::kLongPatience)) {
        add("idle CPU", "failed", "-", "-", "0 ms");
        return;
    }
    ::Sleep(1000);
    const long unixPid = unixProcessNaming(directory.unixMarker());
    const auto switchesBefore = unixContextSwitches(unixPid);
    const double cpuBefore = cpuMsOf(host->process());
    ::Sleep(options.idleSeconds * 1000);
    const double cpuAfter = cpuMsOf(host->process());
    const auto switchesAfter = unixContextSwitches(unixPid);
    const Memory idle = memoryOf(host->process());
    const unsigned hostThreads = threadsOf(host->processId());
    host->end();
    std::fprintf(stderr, "  (unix process %ld: %.0f context switches since it started)\n", unixPid,
                 switchesAfter ? static_cast<double>(*switchesAfter) : -1.0);

    add("idle CPU over " + std::to_string(options.idleSeconds) + " s (ms)", format("%.1f", cpuAfter - cpuBefore), "0",
        "-", "0 ms");
    if (switchesBefore && switchesAfter) {
        add("idle wake-ups over " + std::to_string(options.idleSeconds) + " s (context switches, all threads)",
            format("%.0f", static_cast<double>(*switchesAfter - *switchesBefore)), "0", "-", "none");
    } else {
        add("idle wake-ups", "not obtainable", "0", "-", "none");
    }

    std::optional<qvl_test::JobProcess> trivial = launch(fixturePath(L"trivial_imports.exe"), L"stay", L"NUL");
    ::Sleep(1000);
    const Memory yardstick = trivial ? memoryOf(trivial->process()) : Memory{};
    const unsigned trivialThreads = trivial ? threadsOf(trivial->processId()) : 0;
    if (trivial) trivial->end();
    add("threads, idle daemon", std::to_string(hostThreads), std::to_string(trivialThreads) + " (trivial exe)",
        format("%.1fx", static_cast<double>(hostThreads) / trivialThreads), "(explains the memory under Wine)");
    // Under Wine every thread commits its whole stack: the trivial exe with
    // as many threads shows what the threads alone cost.
    std::optional<qvl_test::JobProcess> threaded =
        launch(fixturePath(L"trivial_imports.exe"), L"stay " + std::to_wstring(hostThreads), L"NUL");
    ::Sleep(1000);
    const Memory threadedYardstick = threaded ? memoryOf(threaded->process()) : Memory{};
    if (threaded) threaded->end();
    const auto memoryRow = [&](const char* figure, double hostMb, double trivialMb) {
        add(figure, format("%.2f MB", hostMb), format("%.2f MB (trivial exe + 1.5 MB)", trivialMb + 1.5),
            format("%.2fx", hostMb / trivialMb), "host - trivial <= 1.5 MB");
    };
    memoryRow("peak working set, idle daemon", idle.peakWorkingSetMb, yardstick.peakWorkingSetMb);
    memoryRow("private bytes, idle daemon", idle.privateMb, yardstick.privateMb);
    if (floodMemory) {
        memoryRow("peak working set, after the flood", floodMemory->peakWorkingSetMb, yardstick.peakWorkingSetMb);
        memoryRow("private bytes, after the flood", floodMemory->privateMb, yardstick.privateMb);
    }
    const auto threadedRow = [&](const char* figure, double hostMb, double trivialMb) {
        add(figure, format("%.2f MB", hostMb),
            format("%.2f MB (trivial exe with as many threads + 1.5 MB)", trivialMb + 1.5),
            format("%.2fx", hostMb / trivialMb), "reference: the cost of the threads themselves");
    };
    threadedRow("peak working set, idle daemon, vs threads", idle.peakWorkingSetMb,
                threadedYardstick.peakWorkingSetMb);
    threadedRow("private bytes, idle daemon, vs threads", idle.privateMb, threadedYardstick.privateMb);
    // The goal's yardstick: as many threads, and kernel32 alone loaded (no C
    // runtime), so whatever else the host loads is counted against it; and
    // the same with the C runtime, to show what each library costs.
    const auto bareMemory = [&](const wchar_t* program) {
        std::optional<qvl_test::JobProcess> bare = launch(fixturePath(program), std::to_wstring(hostThreads), L"NUL");
        ::Sleep(1000);
        const Memory memory = bare ? memoryOf(bare->process()) : Memory{};
        if (bare) bare->end();
        return memory;
    };
    const Memory bareYardstick = bareMemory(L"kernel32_only.exe");
    const Memory runtimeYardstick = bareMemory(L"kernel32_with_crt.exe");
    const auto bareRow = [&](const char* figure, double hostMb, double bareMb, const std::string& floor) {
        add(figure, format("%.2f MB", hostMb), format("%.2f MB", bareMb + 1.5) + " (" + floor + ", as many threads, + 1.5 MB)",
            format("%+.2f MB", hostMb - bareMb), "host - trivial <= 1.5 MB");
    };
    bareRow("peak working set, idle daemon, vs kernel32 alone", idle.peakWorkingSetMb,
            bareYardstick.peakWorkingSetMb, "kernel32 alone");
    bareRow("peak working set, idle daemon, vs kernel32 and the C runtime", idle.peakWorkingSetMb,
            runtimeYardstick.peakWorkingSetMb, "kernel32 and msvcrt");
    bareRow("private bytes, idle daemon, vs kernel32 alone", idle.privateMb, bareYardstick.privateMb,
            "kernel32 alone");
}

double trivialStartToExit() {
    const double started = nowMs();
    std::optional<qvl_test::JobProcess> trivial = launch(fixturePath(L"trivial_imports.exe"), L"", L"NUL");
    if (!trivial || !trivial->exitCode(std::chrono::seconds(10))) return -1;
    return nowMs() - started;
}

// From the interrupt to the host's exit with its daemon gone.
double consoleStop(const HostDirectory& directory) {
    std::optional<qvl_test::JobProcess> host = directory.start();
    if (!host) return -1;
    std::string pidLine = consoleLine("pid ");
    pidLine.pop_back();  // its line end
    const auto output = waitForText(directory.output(), pidLine, qvl_test::kPatience);
    if (!output) return -1;
    const std::size_t at = output->find(pidLine);
    const auto daemonId = static_cast<DWORD>(std::strtoul(output->c_str() + at + pidLine.size(), nullptr, 10));
    platform::win::UniqueKernelHandle daemon(::OpenProcess(SYNCHRONIZE, FALSE, daemonId));
    const long unixPid = unixProcessNaming(directory.unixMarker());
    if (!daemon || unixPid == 0) return -1;
    const HANDLE both[] = {host->process(), daemon.get()};
    const double started = nowMs();
    if (!unixInterrupt(unixPid)) return -1;
    if (::WaitForMultipleObjects(2, both, TRUE, 10000) != WAIT_OBJECT_0) return -1;
    return nowMs() - started;
}

void serviceStopLatency(const Options& options, double yardstick);

void stopLatency(const Options& options) {
    std::fprintf(stderr, "stop latency: %u runs\n", options.stopRuns);
    std::vector<double> trivial;
    std::vector<double> console;
    HostDirectory directory("pid\nwait-forever\n");
    for (unsigned i = 0; i < options.stopRuns; ++i) {
        const double t = trivialStartToExit();
        if (t >= 0) trivial.push_back(t);
        const double c = directory.ok() ? consoleStop(directory) : -1;
        if (c >= 0) console.push_back(c);
    }
    const double yardstick = median(trivial);
    serviceStopLatency(options, yardstick);
    if (console.size() != options.stopRuns) {
        add("stop latency, console interrupt", "failed in " + std::to_string(options.stopRuns - console.size()) +
                                                    " of " + std::to_string(options.stopRuns) + " runs",
            format("%.1f ms", yardstick + 50), "-", "within 50 ms of a trivial exe's start-to-exit");
        return;
    }
    add("stop latency, console interrupt (median of " + std::to_string(options.stopRuns) + ")",
        format("%.1f ms", median(console)), format("%.1f ms (trivial start-to-exit + 50 ms)", yardstick + 50),
        format("%.2fx", median(console) / yardstick), "within 50 ms of a trivial exe's start-to-exit");
}

// From the stop control to the host's exit with its daemon gone.
double serviceStop(qvl_test::TestService& service, const qvl_test::HostInstall& directory) {
    if (!service.start()) return -1;
    const qvl_test::ServiceState running = service.waitFor(SERVICE_RUNNING, qvl_test::kPatience);
    if (running.state != SERVICE_RUNNING) return -1;
    if (!directory.daemonsRunningWithin(1, std::chrono::seconds(5))) return -1;
    const std::vector<DWORD> daemons = directory.runningDaemons();
    if (daemons.size() != 1) return -1;
    platform::win::UniqueKernelHandle host(::OpenProcess(SYNCHRONIZE, FALSE, running.processId));
    platform::win::UniqueKernelHandle daemon(::OpenProcess(SYNCHRONIZE, FALSE, daemons.front()));
    if (!host || !daemon) return -1;
    const HANDLE both[] = {host.get(), daemon.get()};
    const double started = nowMs();
    if (!service.control(SERVICE_CONTROL_STOP)) return -1;
    if (::WaitForMultipleObjects(2, both, TRUE, 10000) != WAIT_OBJECT_0) return -1;
    const double ended = nowMs() - started;
    const qvl_test::ServiceState stopped = service.waitFor(SERVICE_STOPPED, std::chrono::seconds(10));
    return stopped.state == SERVICE_STOPPED && stopped.win32ExitCode == 0 ? ended : -1;
}

void serviceStopLatency(const Options& options, double yardstick) {
    qvl_test::HostInstall directory("out ready\nwait-forever\n");
    qvl_test::TestService service(qvl_test::uniqueName(L"qvl-bench-"), directory.host());
    std::vector<double> stops;
    for (unsigned i = 0; service.created() && i < options.stopRuns; ++i) {
        const double ms = serviceStop(service, directory);
        if (ms >= 0) stops.push_back(ms);
    }
    const std::string goal = "within 50 ms of a trivial exe's start-to-exit";
    if (stops.size() != options.stopRuns) {
        add("stop latency, service stop control",
            "failed in " + std::to_string(options.stopRuns - stops.size()) + " of " + std::to_string(options.stopRuns) +
                " runs",
            format("%.1f ms", yardstick + 50), "-", goal);
        return;
    }
    add("stop latency, service stop control (median of " + std::to_string(options.stopRuns) + ")",
        format("%.1f ms", median(stops)), format("%.1f ms (trivial start-to-exit + 50 ms)", yardstick + 50),
        format("%.2fx", median(stops) / yardstick), goal);
}

void restartStability(const Options& options) {
    std::fprintf(stderr, "restart stability: %u runs\n", options.restartRuns);
    TemporaryDirectory directory;
    const std::wstring output = directory.file(L"restart.txt");
    std::optional<qvl_test::JobProcess> run =
        launch(windowsPath(QVL_RESTART_EXE), std::to_wstring(options.restartRuns), output);
    if (!run || !run->exitCode(std::chrono::minutes(30))) {
        add("restart stability", "failed", "-", "-", "equal");
        return;
    }
    const auto text = waitForText(output, "runs=", std::chrono::seconds(5));
    if (!text) {
        add("restart stability", "failed", "-", "-", "equal");
        return;
    }
    const auto field = [&](const std::string& name) {
        const std::size_t at = text->find(" " + name + "=");
        return at == std::string::npos ? -1.0 : std::strtod(text->c_str() + at + name.size() + 2, nullptr);
    };
    const std::string last = std::to_string(options.restartRuns);
    const double handlesEarly = field("handles100");
    const double handlesLate = field("handles" + last);
    const double privateEarly = field("privatekb100");
    const double privateLate = field("privatekb" + last);
    add("handle count after run " + last, format("%.0f", handlesLate), format("%.0f (after run 100)", handlesEarly),
        format("%.3f", handlesLate / handlesEarly), "equal");
    add("private bytes after run " + last, format("%.0f KB", privateLate),
        format("%.0f KB (after run 100)", privateEarly), format("%.3f", privateLate / privateEarly), "equal");
    const double heapEarly = field("heapbytes100");
    const double heapLate = field("heapbytes" + last);
    add("live heap bytes after run " + last, format("%.0f", heapLate), format("%.0f (after run 100)", heapEarly),
        format("%.3f", heapLate / heapEarly), "equal");
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    const bench::Options options = bench::parse(argc, argv);
    if (!qvl_test::fileExists(qvl_test::shippedHostPath())) {
        std::fprintf(stderr, "the host is not built: %s\n", platform::utf16ToUtf8(qvl_test::shippedHostPath()).c_str());
    }
    const auto wanted = [&](const char* part) { return options.only.empty() || options.only == part; };
    if (wanted("throughput")) bench::throughput(options);
    if (wanted("idle")) bench::idleAndMemory(options);
    if (wanted("stop")) bench::stopLatency(options);
    if (wanted("restart")) bench::restartStability(options);
    bench::printTable();
    return 0;
}
