// The fixture daemon's script (tests/fixtures/daemon_fixture.cpp lists its
// steps): the one parser the fixture and the tests that hand it a script
// share, and the lines it writes that the tests compare. A test gives a
// script as one text, a step a line, wherever it goes: the file beside an
// installed daemon, or the command line (fixtureArguments).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvl_test {

// The steps of `script`: one a line ("\n" or "\r\n" ends one), empty lines
// skipped. A step is a verb, and after one space its text, up to the line's end.
[[nodiscard]] std::vector<std::string> fixtureSteps(std::string_view script);
// The same steps as the fixture's arguments, one each, for a supervisor to
// pass it.
[[nodiscard]] std::vector<std::wstring> fixtureArguments(std::string_view script);

// Line `index` of the numbered lines of stream `tag` ("out", "err") that
// "lines N" and "both N" write, without its "\n": 60 bytes with it.
[[nodiscard]] std::string numberedLine(std::string_view tag, unsigned index);
// The line "long N" writes, without its "\n": byte i is 'a' + i % 26, so a
// lost, doubled or moved piece shows.
[[nodiscard]] std::string longLine(std::size_t size);
// The number the fixture wrote after `prefix` (as in "pid 1234"); 0 if the
// line does not start with it.
[[nodiscard]] unsigned long numberAfter(const std::string& line, const std::string& prefix);

}  // namespace qvl_test
