// The inside of a context, for its own implementation (and the tests that
// look at what it keeps track of); code that uses contexts has context.h.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/select.h"

namespace platform::detail {

struct ContextNode {
    std::mutex mutex;
    bool done = false;
    bool isRoot = false;
    // Held strongly: a context whose owner has dropped it must still pass
    // its parent's cancellation on to the contexts derived from it.
    std::shared_ptr<ContextNode> parent;
    std::vector<std::weak_ptr<ContextNode>> children;
    // Children dropped without being cancelled leave expired entries; they
    // are swept out whenever the list has doubled since the last sweep.
    std::size_t sweepAt = kFirstSweep;
    WakerList wakers;

    static constexpr std::size_t kFirstSweep = 16;
};

}  // namespace platform::detail
