#include "platform/win/event_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/core/utf.h"
#include "platform/win/unique_handle.h"

namespace {

using platform::win::installEventSource;
using platform::win::kApplicationLogKey;
using platform::win::UniqueRegistryKey;

struct RegistryValue {
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ / REG_EXPAND_SZ, unexpanded
    DWORD number = 0;   // REG_DWORD
};

// One registry key of a unique test source, deleted after the test.
class EventSourceRegistry : public ::testing::Test {
protected:
    void TearDown() override { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath().c_str()); }

    [[nodiscard]] std::wstring keyPath() const { return std::wstring(kApplicationLogKey) + L"\\" + source_; }

    [[nodiscard]] std::optional<RegistryValue> read(const wchar_t* name) const {
        UniqueRegistryKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath().c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        RegistryValue value;
        BYTE data[1024] = {};
        DWORD size = sizeof data;
        if (::RegQueryValueExW(key.get(), name, nullptr, &value.type, data, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (value.type == REG_DWORD && size == sizeof(DWORD)) {
            std::memcpy(&value.number, data, sizeof(DWORD));
        } else if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
            value.text.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
            while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
        }
        return value;
    }

    [[nodiscard]] DWORD valueCount() const {
        UniqueRegistryKey key;
        DWORD count = 0;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath().c_str(), 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS) {
            ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                               nullptr, nullptr, nullptr);
        }
        return count;
    }

    void setDword(const wchar_t* name, DWORD number) const {
        UniqueRegistryKey key;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath().c_str(), 0, KEY_SET_VALUE, key.put()), ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                   sizeof number),
                  ERROR_SUCCESS);
    }

    void expectDword(const wchar_t* name, DWORD number) const {
        const auto value = read(name);
        ASSERT_TRUE(value.has_value()) << platform::utf16ToUtf8(name);
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_DWORD)) << platform::utf16ToUtf8(name);
        EXPECT_EQ(value->number, number) << platform::utf16ToUtf8(name);
    }

    void expectExpandString(const wchar_t* name, const std::wstring& text) const {
        const auto value = read(name);
        ASSERT_TRUE(value.has_value()) << platform::utf16ToUtf8(name);
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_EXPAND_SZ)) << platform::utf16ToUtf8(name);
        EXPECT_EQ(value->text, text) << platform::utf16ToUtf8(name);
    }

    const std::wstring source_ = L"QuarvelTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::GetTickCount64());
};

struct InstallCase {
    const char* name;
    std::wstring messageFile;
    DWORD types;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class EventSourceInstall : public EventSourceRegistry, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(EventSourceInstall, FirstCallWritesTheThreeValues) {
    const InstallCase& c = GetParam();
    const auto err = installEventSource(source_, c.messageFile, c.types);
    ASSERT_FALSE(err) << err.message();
    expectDword(L"CustomSource", 1);
    expectExpandString(L"EventMessageFile", c.messageFile);
    expectDword(L"TypesSupported", c.types);
    EXPECT_EQ(valueCount(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, EventSourceInstall,
                         ::testing::Values(InstallCase{"HostValues", L"%SystemRoot%\\System32\\EventCreate.exe", 7},
                                           InstallCase{"PathWithSpaces", L"C:\\Program Files\\Q v\\msg.dll", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventSourceRegistry, SecondCallFailsAndChangesNothing) {
    ASSERT_FALSE(installEventSource(source_, L"%SystemRoot%\\System32\\EventCreate.exe", 7));
    // Values an administrator changed, and one of their own, must survive.
    setDword(L"TypesSupported", 3);
    setDword(L"Marker", 42);

    const auto err = installEventSource(source_, L"C:\\other.dll", 1);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" +
                                 platform::utf16ToUtf8(source_) + " registry key already exists");
    expectDword(L"CustomSource", 1);
    expectExpandString(L"EventMessageFile", L"%SystemRoot%\\System32\\EventCreate.exe");
    expectDword(L"TypesSupported", 3);
    expectDword(L"Marker", 42);
    EXPECT_EQ(valueCount(), 4u);
}

}  // namespace
