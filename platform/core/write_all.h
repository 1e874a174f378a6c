// Writing all of a buffer through a call that may write only part of it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace platform {

enum class WriteEnd {
    Written,  // every byte
    Failed,   // a call failed
    Stalled,  // a call wrote nothing
};

// Calls `write` with what is left until every byte is written. `write`
// returns how many bytes of its argument it wrote (at most all), or nothing
// when it failed. A call that writes nothing ends it too: a writer that
// makes no progress would otherwise be called for ever.
[[nodiscard]] WriteEnd writeAll(std::string_view bytes,
                                const std::function<std::optional<std::size_t>(std::string_view)>& write);

}  // namespace platform
