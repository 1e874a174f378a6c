/*
 * Sends UTF-8 text to the installer as messages and wraps reading and setting properties in Result
 * and Error. refuse logs through logLine, and both end in post, which hands a record to
 * MsiProcessMessage.
 */
#include "installer/actions/msi_support.h"

#include "platform/core/utf.h"
#include "platform/win/system_error.h"

namespace qvl_msi {

void post(MSIHANDLE install, INSTALLMESSAGE type, const std::wstring& text) {
    UniqueMsiHandle record(::MsiCreateRecord(0));
    // Without a record the message is dropped, and as post returns nothing the caller does not
    // learn of it.
    if (!record) return;
    ::MsiRecordSetStringW(record.get(), 0, text.c_str());
    ::MsiProcessMessage(install, type, record.get());
}

void logLine(MSIHANDLE install, const char* action, const std::string& text) {
    post(install, INSTALLMESSAGE_INFO, platform::utf8ToUtf16(std::string(action) + ": " + text));
}

void refuse(MSIHANDLE install, const char* action, const std::string& text) {
    logLine(install, action, "refused: " + text);
    post(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK),
         platform::utf8ToUtf16("Quarvel Gateway: " + text));
}

platform::Result<std::wstring> property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t none[1] = {};
    UINT status = ::MsiGetPropertyW(install, name, none, &size);
    if (status != ERROR_MORE_DATA && status != ERROR_SUCCESS) return platform::win::systemError(status);
    // The size excludes the terminator on return but includes it on input: for "manual" the first
    // call gives 6, the buffer and the second call take 7, and the 6 that comes back is the length
    // the string is cut to.
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    status = ::MsiGetPropertyW(install, name, value.data(), &size);
    if (status != ERROR_SUCCESS) return platform::win::systemError(status);
    value.resize(size);
    return value;
}

platform::Error setProperty(MSIHANDLE install, const wchar_t* name, const std::wstring& value) {
    const UINT status = ::MsiSetPropertyW(install, name, value.c_str());
    if (status != ERROR_SUCCESS) return platform::win::systemError(status);
    return {};
}

}  // namespace qvl_msi
