#include "platform/win/event_source.h"

#include <string>

#include "platform/core/utf.h"
#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"
#include "platform/win/fault_point.h"

namespace platform::win {

namespace {

platform::Error fromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? platform::Error{} : systemError(static_cast<DWORD>(status));
}

platform::Error setDword(FaultSite site, HKEY key, const wchar_t* name, DWORD value) {
    return fromStatus(QVL_FAULT_STATUS(site, ::RegSetValueExW(key, name, 0, REG_DWORD,
                                                              reinterpret_cast<const BYTE*>(&value), sizeof value)));
}

platform::Error setExpandString(FaultSite site, HKEY key, const wchar_t* name, std::wstring_view value) {
    const std::wstring terminated(value);
    const auto bytes = static_cast<DWORD>((terminated.size() + 1) * sizeof(wchar_t));
    return fromStatus(QVL_FAULT_STATUS(
        site, ::RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()), bytes)));
}

platform::Error alreadyExists(std::wstring_view source) {
    return platform::Error::withMessage(
        utf16ToUtf8(kApplicationLogKey) + "\\" + utf16ToUtf8(source) + " registry key already exists",
        ErrorCode::win32(ERROR_ALREADY_EXISTS));
}

// Reading the key needs no right that a least-privilege service account
// lacks, where creating it or opening it to write does. Not a fault point:
// a lookup that fails counts as a missing source, and the creation decides.
bool sourceRegistered(std::wstring_view source) {
    const std::wstring path = std::wstring(kApplicationLogKey) + L"\\" + std::wstring(source);
    UniqueRegistryKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// The source's values, in this order; the first failing write ends it.
platform::Error writeValues(HKEY sourceKey, std::wstring_view messageFile, DWORD typesSupported) {
    if (auto err = setDword(FaultSite::EventSourceCustomSource, sourceKey, L"CustomSource", 1)) return err;
    if (auto err = setExpandString(FaultSite::EventSourceMessageFile, sourceKey, L"EventMessageFile", messageFile)) {
        return err;
    }
    return setDword(FaultSite::EventSourceTypesSupported, sourceKey, L"TypesSupported", typesSupported);
}

}  // namespace

platform::Error installEventSource(std::wstring_view source, std::wstring_view messageFile, DWORD typesSupported) {
    // A source registered before, by an earlier start or by an installer.
    if (sourceRegistered(source)) return alreadyExists(source);

    UniqueRegistryKey application;
    if (auto err = fromStatus(QVL_FAULT_STATUS(
            FaultSite::EventLogKeyOpen,
            ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApplicationLogKey, 0, KEY_CREATE_SUB_KEY, application.put())))) {
        return err;
    }
    const std::wstring sourceName(source);
    UniqueRegistryKey sourceKey;
    DWORD disposition = 0;
    if (auto err = fromStatus(QVL_FAULT_STATUS(
            FaultSite::EventSourceKeyCreate, ::RegCreateKeyExW(application.get(), sourceName.c_str(), 0, nullptr,
                                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, sourceKey.put(),
                                                  &disposition)))) {
        return err;
    }
    if (disposition == REG_OPENED_EXISTING_KEY) return alreadyExists(source);

    platform::Error err = writeValues(sourceKey.get(), messageFile, typesSupported);
    if (err) {
        // The key is this registration's own (it was made just now), and a
        // later start would take it, values missing, for a registered
        // source: it goes.
        sourceKey.reset();
        (void)::RegDeleteKeyW(application.get(), sourceName.c_str());  // the write's failure is the one told
    }
    return err;
}

}  // namespace platform::win
