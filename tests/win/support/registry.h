// Values of keys under HKEY_LOCAL_MACHINE, as the tests read and set them.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/windows_support.h"

namespace qvl_test {

struct RegistryValue {
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ and REG_EXPAND_SZ, unexpanded
    DWORD number = 0;   // REG_DWORD

    bool operator==(const RegistryValue&) const = default;
};

[[nodiscard]] inline RegistryValue dwordValue(DWORD number) { return {REG_DWORD, {}, number}; }
[[nodiscard]] inline RegistryValue expandStringValue(std::wstring text) { return {REG_EXPAND_SZ, std::move(text), 0}; }

using RegistryValues = std::vector<std::pair<std::wstring, RegistryValue>>;

// What the host registers for its event source, the values an installer
// writes for it too, in the order the host writes them.
[[nodiscard]] RegistryValues hostEventSourceValues();

// How a failing expectation shows one.
void PrintTo(const RegistryValue& value, std::ostream* os);

// The value; nullopt if the key or the value is missing.
[[nodiscard]] std::optional<RegistryValue> registryValue(const std::wstring& key, const wchar_t* name);
// The key's values by name, in the order the registry lists them; nullopt
// if the key is missing.
[[nodiscard]] std::optional<RegistryValues> registryValues(const std::wstring& key);
// The time a value of the key was last written; nullopt if it is missing.
[[nodiscard]] std::optional<FILETIME> registryKeyWritten(const std::wstring& key);

// In an existing key; false if it could not.
[[nodiscard]] bool setRegistryDword(const std::wstring& key, const wchar_t* name, DWORD number);
[[nodiscard]] bool setRegistryString(const std::wstring& key, const wchar_t* name, const std::wstring& text);
void deleteRegistryValue(const std::wstring& key, const wchar_t* name);
// A key without subkeys; true once it is gone (or was missing).
[[nodiscard]] bool deleteRegistryKey(const std::wstring& key);

}  // namespace qvl_test
