// Names that repeat in the host's environment, in letter cases only the
// system's own comparison takes for one: the daemon sees each name once,
// with the value of its last entry.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/utf.h"
#include "tests/win/faults/fault_support.h"
#include "tests/support/patience.h"

namespace qvl_test {
namespace {

using ::testing::ElementsAre;

struct RepeatedName {
    const char* name;
    std::wstring older;  // entry before
    std::wstring later;  // entry after, the same name in another case
    std::string entry;   // what the daemon must see, UTF-8
    std::string value;
};

void PrintTo(const RepeatedName& c, std::ostream* os) { *os << c.name; }

class RepeatedNames : public ::testing::TestWithParam<RepeatedName> {};

TEST_P(RepeatedNames, DaemonSeesOnlyTheLaterEntry) {
    const RepeatedName& c = GetParam();
    const std::wstring name = c.later.substr(0, c.later.find(L'='));
    const std::wstring script = L"print-env " + name + L"\nget-env " + name + L"\nout done\nwait-forever\n";
    ConsoleHost host(platform::utf16ToUtf8(script), {}, {c.older, c.later});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.waitUntil(hasInfo("done"), kLongPatience)) << "the daemon never finished";
    std::vector<std::string> seen;
    for (const Event& event : host.events()) {
        if (event.text.rfind("env ", 0) == 0 || event.text.rfind("value ", 0) == 0) seen.push_back(event.text);
    }
    const std::string utf8Name = c.entry.substr(0, c.entry.find('='));
    EXPECT_THAT(seen, ElementsAre("env " + c.entry, "value " + utf8Name + "=" + c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedNames,
    ::testing::Values(RepeatedName{"LatinExtendedAdditional", L"\u1ECA\u1EA0=1", L"\u1ECB\u1EA1=2",
                                   "\xe1\xbb\x8b\xe1\xba\xa1=2", "2"},
                      RepeatedName{"Armenian", L"\u0531\u0550\u053A=1", L"\u0561\u0580\u056A=2",
                                   "\xd5\xa1\xd6\x80\xd5\xaa=2", "2"},
                      RepeatedName{"Ascii", L"QVL_REPEATED=1", L"qvl_repeated=2", "qvl_repeated=2", "2"}),
    [](const ::testing::TestParamInfo<RepeatedName>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qvl_test
