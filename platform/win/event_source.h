// Registers an event source in the Application event log.
#pragma once

#include <string_view>

#include "platform/core/error.h"
#include "platform/win/windows_support.h"

namespace platform::win {

// The registry key under HKEY_LOCAL_MACHINE that holds the Application
// log's sources.
inline constexpr wchar_t kApplicationLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// Creates the source's key and writes CustomSource, EventMessageFile and
// TypesSupported, in that order. A failing write ends the registration with
// its error and removes the key it made, so that no later start takes a key
// without its values for a registered source. A source that exists already
// is found with read access alone, left alone and reported as
// "<key>\<source> registry key already exists", with the code
// ERROR_ALREADY_EXISTS.
[[nodiscard]] platform::Error installEventSource(std::wstring_view source, std::wstring_view messageFile,
                                                 DWORD typesSupported);

// Whether installEventSource's error says the source was registered before.
[[nodiscard]] inline bool isAlreadyRegistered(const platform::Error& err) noexcept {
    return err.code() == ErrorCode::win32(ERROR_ALREADY_EXISTS);
}

}  // namespace platform::win
