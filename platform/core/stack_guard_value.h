// The value of the stack protector's canary (platform/win/stack_guard.h),
// from what the process has at its entry point. Header-only: it is compiled
// into the code that seeds the canary, which is built without the stack
// protector.
#pragma once

#include <cstdint>

namespace platform::core {

struct StackGuardSources {
    std::uint64_t random = 0;  // from the system's generator
    bool haveRandom = false;   // whether the generator gave `random`
    // Used when it did not: times, ids and an address of the stack.
    std::uint64_t time = 0;
    std::uint64_t counter = 0;
    std::uint64_t ids = 0;
    std::uint64_t stackAddress = 0;
};

namespace stack_guard_detail {

// SplitMix64's finaliser: a bijection, so every bit of input reaches the
// output.
constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace stack_guard_detail

// The generator's bytes when there are some, else the others mixed. Its
// first byte in memory (the lowest) is always 0, as glibc does: a string
// overrun that copies up to a terminating 0 cannot write the canary back
// unchanged, and a string read past a buffer stops before it. Never 0
// itself: a zero canary is the one an attacker writes first.
constexpr std::uint64_t stackGuardValue(const StackGuardSources& sources) {
    using stack_guard_detail::mix;
    const std::uint64_t fallback =
        mix(mix(mix(mix(sources.time) ^ sources.counter) ^ sources.ids) ^ sources.stackAddress);
    constexpr std::uint64_t kTerminatorByte = 0xFF;
    const std::uint64_t value = (sources.haveRandom ? sources.random : fallback) & ~kTerminatorByte;
    if (value != 0) return value;
    return (fallback & ~kTerminatorByte) | (kTerminatorByte + 1);
}

}  // namespace platform::core
