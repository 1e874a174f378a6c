/*
 * Reads, sets and deletes values under HKEY_LOCAL_MACHINE, in a form that tests can compare with
 * what they expect. The calls that work on values open the key anew with just the access they need
 * and keep no state between them. Readers pass the raw data through decoded and answer nullopt on
 * failure; writers open an existing key and do not create one.
 */
#include "tests/win/support/registry.h"

#include <cstring>

#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"

namespace qvl_test {

using platform::win::UniqueRegistryKey;

namespace {

UniqueRegistryKey openKey(const std::wstring& key, REGSAM access) {
    UniqueRegistryKey handle;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, access, handle.put()) != ERROR_SUCCESS) return {};
    return handle;
}

// A value's data as read: a number, or text without its terminating NULs.
RegistryValue decoded(DWORD type, const BYTE* data, DWORD size) {
    // Data of another type, or a REG_DWORD of another size, sets the type alone and leaves the
    // text empty and the number 0.
    RegistryValue value;
    value.type = type;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        std::memcpy(&value.number, data, sizeof(DWORD));
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The size is in bytes and may or may not count a terminating NUL: "ab" stored in 6 bytes
        // gives 3 characters, and the loop below takes the last one off.
        value.text.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
    }
    return value;
}

}  // namespace

RegistryValues hostEventSourceValues() {
    // The list is a vector, so it equals a result of registryValues only if the names come in this
    // order too. The path keeps its %SystemRoot%, as the readers do not expand it either.
    return {{L"CustomSource", dwordValue(1)},
            {L"EventMessageFile", expandStringValue(L"%SystemRoot%\\System32\\EventCreate.exe")},
            {L"TypesSupported", dwordValue(7)}};
}

void PrintTo(const RegistryValue& value, std::ostream* os) {
    *os << "{type " << value.type << ", text \"" << platform::utf16ToUtf8(value.text) << "\", number " << value.number
        << "}";
}

std::optional<RegistryValue> registryValue(const std::wstring& key, const wchar_t* name) {
    const UniqueRegistryKey handle = openKey(key, KEY_QUERY_VALUE);
    if (!handle) return std::nullopt;
    // Data over 1024 bytes makes the query fail and gives nullopt. The alignment lets decoded read
    // the bytes as wchar_t.
    alignas(DWORD) BYTE data[1024] = {};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (::RegQueryValueExW(handle.get(), name, nullptr, &type, data, &size) != ERROR_SUCCESS) return std::nullopt;
    return decoded(type, data, size);
}

std::optional<RegistryValues> registryValues(const std::wstring& key) {
    const UniqueRegistryKey handle = openKey(key, KEY_QUERY_VALUE);
    if (!handle) return std::nullopt;
    RegistryValues values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        // Both sizes are set anew each turn because RegEnumValueW overwrites them: the name's goes
        // in as room with the NUL and comes back as the length without it.
        DWORD nameSize = static_cast<DWORD>(std::size(name));
        alignas(DWORD) BYTE data[1024] = {};
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        // Any failure ends the list; the usual one is that i has passed the last value.
        if (::RegEnumValueW(handle.get(), i, name, &nameSize, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        values.emplace_back(name, decoded(type, data, size));
    }
    return values;
}

std::optional<FILETIME> registryKeyWritten(const std::wstring& key) {
    const UniqueRegistryKey handle = openKey(key, KEY_QUERY_VALUE);
    FILETIME written{};
    // The time belongs to the key as a whole, so a write to any of its values moves it.
    if (!handle || ::RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, &written) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return written;
}

bool setRegistryDword(const std::wstring& key, const wchar_t* name, DWORD number) {
    const UniqueRegistryKey handle = openKey(key, KEY_SET_VALUE);
    return handle && ::RegSetValueExW(handle.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                      sizeof number) == ERROR_SUCCESS;
}

bool setRegistryString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    const UniqueRegistryKey handle = openKey(key, KEY_SET_VALUE);
    // The size must count bytes and the terminating NUL: "ab" takes (2 + 1) * 2 = 6.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return handle && ::RegSetValueExW(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      bytes) == ERROR_SUCCESS;
}

void deleteRegistryValue(const std::wstring& key, const wchar_t* name) {
    const UniqueRegistryKey handle = openKey(key, KEY_SET_VALUE);
    // The result is dropped, so a value already gone is no error.
    if (handle) ::RegDeleteValueW(handle.get(), name);
}

bool deleteRegistryKey(const std::wstring& key) {
    const LSTATUS status = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace qvl_test
