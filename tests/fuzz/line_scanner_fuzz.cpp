// libFuzzer target: the line scanner over random streams, read sizes and
// maximum line lengths.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/line_scanner_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = fuzzcheck::checkLineScanner(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "line scanner: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
