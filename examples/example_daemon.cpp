// An example gateway daemon: prints a numbered line every second, now and
// then one on standard error, and after a random 5 to 15 lines exits with
// status 3, the way a crashing daemon would. The host relays every line and
// starts it again 20 s later.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "platform/win/windows_support.h"

namespace {

// The variable's value, or "(unset)".
std::string environmentValue(const char* name) {
    char value[256];
    // An empty value also reads as 0 and leaves the last error as it was.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "(unset)";
    if (length >= sizeof value) return "(too long to show)";
    return std::string(value, length);
}

}  // namespace

int main(int argc, char** argv) {
    // Some runtimes give a fixed random_device sequence; the clock varies it.
    std::random_device device;
    std::seed_seq seed{device(), static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    const int lines = std::uniform_int_distribution<int>(5, 15)(random);
    const char* mode = argc > 1 ? argv[1] : "(none)";
    const std::string inception = environmentValue("QVLD_SERVICE_INCEPTION");

    std::printf("example gateway daemon: mode %s, QVLD_SERVICE_INCEPTION=%s, exiting after %d lines\n", mode,
                inception.c_str(), lines);
    std::fflush(stdout);
    for (int i = 1; i <= lines; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (i % 4 == 0) {
            std::fprintf(stderr, "line %d: a warning on standard error\n", i);
            std::fflush(stderr);
        } else {
            std::printf("line %d: gateway is up\n", i);
            std::fflush(stdout);
        }
    }
    std::fprintf(stderr, "simulated crash after %d lines\n", lines);
    return 3;
}
