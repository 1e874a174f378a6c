#include "installer/actions/path_element_access.h"

#include <vector>

#include "platform/win/system_error.h"
#include "platform/win/unique_handle.h"
#include "platform/win/windows_support.h"

namespace installer {

namespace {

using platform::win::UniqueKernelHandle;

bool notFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

Result<std::wstring> finalPathOfHandle(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return platform::win::lastError();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

// FILE_READ_ATTRIBUTES is all the reading needs; sharing everything keeps
// the open from failing on a folder someone else has open.
UniqueKernelHandle openElement(const std::wstring& path, DWORD flags) {
    return UniqueKernelHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

Result<std::optional<ElementFacts>> observeElement(const std::wstring& path) {
    // The directory entry's attributes: where Wine follows a Unix symbolic
    // link on open, only the entry says it is one.
    const DWORD entry = ::GetFileAttributesW(path.c_str());
    if (entry == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (notFound(error)) return std::optional<ElementFacts>{};
        return platform::win::systemError(error);
    }
    const UniqueKernelHandle element = openElement(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!element) {
        const DWORD error = ::GetLastError();
        if (notFound(error)) return std::optional<ElementFacts>{};
        return platform::win::systemError(error);
    }
    ElementFacts facts;
    facts.path = path;
    if (::GetFileType(element.get()) != FILE_TYPE_DISK) {
        facts.device = true;
        facts.directory = false;
        return std::optional<ElementFacts>{std::move(facts)};
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(element.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return platform::win::lastError();
    }
    const DWORD attributes = tag.FileAttributes | entry;
    facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    auto final = finalPathOfHandle(element.get());
    if (!final.ok()) return final.error();
    facts.finalPath = std::move(final).value();
    return std::optional<ElementFacts>{std::move(facts)};
}

Result<std::wstring> finalPathOf(const std::wstring& folder) {
    const UniqueKernelHandle handle = openElement(folder, 0);
    if (!handle) {
        const DWORD error = ::GetLastError();
        if (notFound(error)) return std::wstring();
        return platform::win::systemError(error);
    }
    auto final = finalPathOfHandle(handle.get());
    if (!final.ok()) return final.error();
    std::wstring path = std::move(final).value();
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.rfind(L"\\\\?\\UNC\\", 0) != 0) path.erase(0, 4);
    return path;
}

Result<std::wstring> dosDeviceOf(const std::wstring& folder) {
    const std::wstring drive = folder.substr(0, 2);
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        // Several names, each ended by a NUL; the first is the one in use.
        if (::QueryDosDeviceW(drive.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())) != 0) {
            return std::wstring(buffer.data());
        }
        const DWORD error = ::GetLastError();
        // No device by that name: no alias either (subst and DefineDosDevice
        // make one). Wine knows a drive added while it runs by its
        // dosdevices link alone.
        if (error == ERROR_FILE_NOT_FOUND) return std::wstring();
        if (error != ERROR_INSUFFICIENT_BUFFER || buffer.size() > 32768) return platform::win::systemError(error);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace installer
