// What the host writes and the names it writes under: the ids of its
// events, the texts it gives them, its sink and event source. Operators'
// filters and the tests rely on them word for word. How a daemon run ended
// or why it could not start (platform/core/process_errors.h) is the process
// runner's text, which the host passes on after "Service Exited: ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace winservice {

// Event ids the host writes.
namespace event_id {
inline constexpr std::uint32_t kServiceExited = 1;
inline constexpr std::uint32_t kNoCurrentExecutable = 2;
inline constexpr std::uint32_t kPipeSetup = 4;
inline constexpr std::uint32_t kDaemonOutput = 5;
}  // namespace event_id

// The name before each console line ("Quarvel.info(5): ...").
inline constexpr char kSinkName[] = "Quarvel";
// The Application log's source, with the message file that shows an event's
// one insertion string as it is, and the types it reports.
inline constexpr wchar_t kEventSource[] = L"Quarvel";
inline constexpr wchar_t kEventMessageFile[] = L"%SystemRoot%\\System32\\EventCreate.exe";
inline constexpr std::uint32_t kEventTypesSupported = 7;  // error, warning, information

// A daemon run ended, or could not be made: "Service Exited: " and why.
[[nodiscard]] std::string serviceExitedText(const platform::Error& ended);
// A pipe to the daemon could not be made: "Failed to setup <stream> pipe: ".
[[nodiscard]] std::string pipeSetupText(std::string_view stream, const platform::Error& error);
// The host's own path is unknown: "Could not find current executable: ".
[[nodiscard]] std::string noCurrentExecutableText(const platform::Error& error);

}  // namespace winservice
