// The text that arms fault points from outside a test process:
// "Name:nth:code[,Name:nth:code...]".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvl_test {

struct FaultArming {
    std::string name;
    unsigned nth = 0;
    std::uint32_t code = 0;

    friend bool operator==(const FaultArming&, const FaultArming&) = default;
};

// Each entry: one of the `sites`, the call number (decimal) and the error
// code (decimal or 0x hex). Spaces and line ends around entries are
// ignored, and an empty text arms nothing. Nothing at all if any entry is
// malformed or names no site: a test that meant to arm a fault must not run
// without it.
[[nodiscard]] std::optional<std::vector<FaultArming>> parseFaultText(std::string_view text,
                                                                     std::span<const std::string_view> sites);

}  // namespace qvl_test
