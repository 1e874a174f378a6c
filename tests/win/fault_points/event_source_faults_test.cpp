// The event source's registration when one of its value writes fails: the
// writes come in their order and stop at the first failure, the failure is
// the registration's, and what the registration made is gone, so a later
// start registers the source whole instead of taking the rest for it. A
// key someone else made is never removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/event_source.h"
#include "tests/win/support/faults/fault_control.h"
#include "platform/win/unique_handle.h"
#include "tests/support/patience.h"
#include "tests/win/support/registry.h"

namespace qvl_test {
namespace {

namespace faults = platform::win::faults;
using platform::ErrorCode;
using platform::win::FaultSite;
using platform::win::installEventSource;
using platform::win::kApplicationLogKey;
using ::testing::Optional;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr wchar_t kMessageFile[] = L"%SystemRoot%\\System32\\EventCreate.exe";

// The writes in the order the registration makes them.
constexpr std::array<FaultSite, 3> kWrites = {FaultSite::EventSourceCustomSource, FaultSite::EventSourceMessageFile,
                                              FaultSite::EventSourceTypesSupported};

// A unique test source, its key deleted after the test.
class EventSourceKey : public ::testing::Test {
protected:
    void TearDown() override { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath().c_str()); }

    [[nodiscard]] std::wstring keyPath() const { return std::wstring(kApplicationLogKey) + L"\\" + source_; }

    void expectRegisteredWhole() const {
        EXPECT_THAT(registryValues(keyPath()),
                    Optional(UnorderedElementsAre(Pair(L"CustomSource", dwordValue(1)),
                                                  Pair(L"EventMessageFile", expandStringValue(kMessageFile)),
                                                  Pair(L"TypesSupported", dwordValue(7)))));
    }

    const std::wstring source_ = L"QuarvelFaultTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::GetTickCount64());
};

struct WriteFault {
    const char* name;
    std::size_t failing;  // index into kWrites
    DWORD code;
};

void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

class EventSourceWriteFailure : public EventSourceKey, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(EventSourceWriteFailure, EndsTheRegistrationAndLeavesNoKey) {
    const WriteFault& c = GetParam();
    std::array<unsigned, kWrites.size()> before{};
    for (std::size_t i = 0; i < kWrites.size(); ++i) before[i] = faults::reached(kWrites[i]);
    platform::Error err;
    {
        const faults::ScopedFault armed(kWrites[c.failing], 1, c.code);
        err = installEventSource(source_, kMessageFile, 7);
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.code(), ErrorCode::win32(c.code)) << err.message();
    EXPECT_FALSE(platform::win::isAlreadyRegistered(err));
    // The writes before the failing one were made, in order, and none after.
    for (std::size_t i = 0; i < kWrites.size(); ++i) {
        EXPECT_EQ(faults::reached(kWrites[i]) - before[i], i <= c.failing ? 1u : 0u) << "write " << i;
    }
    EXPECT_EQ(registryValues(keyPath()), std::nullopt) << "the partly written key was left";

    // The next start finds no source and registers it whole.
    const platform::Error again = installEventSource(source_, kMessageFile, 7);
    ASSERT_FALSE(again) << again.message();
    expectRegisteredWhole();
}

INSTANTIATE_TEST_SUITE_P(Table, EventSourceWriteFailure,
                         ::testing::Values(WriteFault{"CustomSource", 0, ERROR_ACCESS_DENIED},
                                           WriteFault{"EventMessageFile", 1, ERROR_NOT_ENOUGH_MEMORY},
                                           WriteFault{"TypesSupported", 2, ERROR_DISK_FULL}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A key made by someone else (an installer, an administrator) is not the
// registration's to remove, whatever fails: here it is made in the moment
// between the registration's look for the source and its creation of the
// key, held open at that point, and every write would fail. The
// registration finds it made, reports it registered and leaves it as it is.
TEST_F(EventSourceKey, AKeySomeoneElseMadeStaysWhateverFails) {
    faults::ScopedStall stall(FaultSite::EventLogKeyOpen, 1);
    const faults::ScopedFault armed(std::vector<faults::Fault>{{kWrites[0], 0, ERROR_ACCESS_DENIED},
                                                               {kWrites[1], 0, ERROR_ACCESS_DENIED},
                                                               {kWrites[2], 0, ERROR_ACCESS_DENIED}});
    auto registration = std::async(std::launch::async, [&] { return installEventSource(source_, kMessageFile, 7); });
    struct Releaser {
        faults::ScopedStall& stall;
        ~Releaser() { stall.release(); }
    } releaser{stall};
    ASSERT_TRUE(stall.waitUntilHeld(30000));
    {
        platform::win::UniqueRegistryKey made;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE, nullptr, made.put(), nullptr),
                  ERROR_SUCCESS);
    }
    ASSERT_TRUE(setRegistryDword(keyPath(), L"Marker", 42));
    stall.release();

    ASSERT_EQ(registration.wait_for(kPatience), std::future_status::ready);
    const platform::Error err = registration.get();
    EXPECT_TRUE(platform::win::isAlreadyRegistered(err)) << err.message();
    EXPECT_THAT(registryValues(keyPath()), Optional(UnorderedElementsAre(Pair(L"Marker", dwordValue(42)))))
        << "the key someone else made was changed or removed";
}

}  // namespace
}  // namespace qvl_test
