// The two levels a fault case runs at: the supervisor with a recording
// sink, and the real host in a console.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/win/faults/fault_support.h"

namespace faults {

enum class Level { Supervisor, Host };

inline const char* levelName(Level level) { return level == Level::Supervisor ? "Supervisor" : "Host"; }
inline void PrintTo(Level level, std::ostream* os) { *os << levelName(level); }

// Starts the flood daemon with `script` at `level`; empty when the host
// has not been built.
inline std::unique_ptr<Relay> startFlood(Level level, std::wstring_view script) {
    if (level == Level::Supervisor) {
        return std::make_unique<SupervisedDaemon>(fixturePath(L"flood_daemon.exe"), script);
    }
    if (::GetFileAttributesW(hostPath().c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return std::make_unique<ConsoleHost>(script);
}

}  // namespace faults

// Skips the case when the host it needs is not there.
#define QVL_START_OR_SKIP(relay, level, script)                          \
    auto relay = ::faults::startFlood((level), (script));               \
    if (!relay) GTEST_SKIP() << "the host executable is not built yet"
