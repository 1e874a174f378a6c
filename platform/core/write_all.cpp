#include "platform/core/write_all.h"

#include <algorithm>

namespace platform {

WriteEnd writeAll(std::string_view bytes, const std::function<std::optional<std::size_t>(std::string_view)>& write) {
    while (!bytes.empty()) {
        const std::optional<std::size_t> written = write(bytes);
        if (!written) return WriteEnd::Failed;
        if (*written == 0) return WriteEnd::Stalled;
        bytes.remove_prefix(std::min(*written, bytes.size()));
    }
    return WriteEnd::Written;
}

}  // namespace platform
