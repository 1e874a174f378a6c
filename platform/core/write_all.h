// Writing all of a buffer through a call that may write only part of it.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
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
// makes no progress would otherwise be called for ever. A template, as it
// runs for each line the host writes.
template <typename Write>
    requires std::invocable<Write&, std::string_view>
[[nodiscard]] WriteEnd writeAll(std::string_view bytes, Write&& write) {
    while (!bytes.empty()) {
        const std::optional<std::size_t> written = write(bytes);
        if (!written) return WriteEnd::Failed;
        if (*written == 0) return WriteEnd::Stalled;
        bytes.remove_prefix(std::min(*written, bytes.size()));
    }
    return WriteEnd::Written;
}

}  // namespace platform
