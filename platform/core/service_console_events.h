// What the service runner's console control handler answers per event.
#pragma once

#include <cstdint>

namespace platform {

// Console control event codes, spelled out so this header needs no
// <windows.h>.
namespace console {
inline constexpr std::uint32_t kCtrlC = 0;      // CTRL_C_EVENT
inline constexpr std::uint32_t kCtrlBreak = 1;  // CTRL_BREAK_EVENT
inline constexpr std::uint32_t kClose = 2;      // CTRL_CLOSE_EVENT
inline constexpr std::uint32_t kLogoff = 5;     // CTRL_LOGOFF_EVENT
inline constexpr std::uint32_t kShutdown = 6;   // CTRL_SHUTDOWN_EVENT
}  // namespace console

// True when a service process takes the event as handled, false when it
// leaves it to the next handler, in the end the system's default one.
[[nodiscard]] bool serviceHandlesConsoleEvent(std::uint32_t ctrlType);

}  // namespace platform
