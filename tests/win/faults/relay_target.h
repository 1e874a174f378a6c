// The two levels a fault case runs at: the supervisor with a recording
// sink, and the real host in a console.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/win/faults/fault_support.h"
#include "tests/win/support/program_built.h"

namespace qvl_test {

enum class Level { Supervisor, Host };

inline const char* levelName(Level level) { return level == Level::Supervisor ? "Supervisor" : "Host"; }
inline void PrintTo(Level level, std::ostream* os) { *os << levelName(level); }

// Starts the fixture daemon with `script` at `level`.
inline std::unique_ptr<Relay> startFlood(Level level, std::string_view script) {
    if (level == Level::Supervisor) return std::make_unique<SupervisorRelay>(qvl_test::daemonFixture(), script);
    return std::make_unique<ConsoleHost>(script);
}

}  // namespace qvl_test

// Starts the case's relay; a host case fails, naming it, when the host is
// missing.
#define QVL_START(relay, level, script)                                       \
    if ((level) == ::qvl_test::Level::Host) {                                 \
        ASSERT_TRUE(::qvl_test::programBuilt(::qvl_test::shippedHostPath())); \
    }                                                                         \
    auto relay = ::qvl_test::startFlood((level), (script))
