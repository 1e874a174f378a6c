// libFuzzer target: UTF-8 to UTF-16 conversion of random bytes and back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/utf_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = fuzzcheck::checkUtf(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "utf: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
