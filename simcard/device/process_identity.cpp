/*
 * Packs a process id and its start time into one 64-bit word that can be compared whole, takes the
 * id out again, and reads the steady clock; it keeps no state.
 */
#include "process_identity.h"

#include <chrono>

// Id 7 with start time 1000 gives high word 7 and low word 1001.
ProcessIdentity PackProcessIdentity(std::uint32_t processId, std::uint64_t startTime) {
    // A start time of 0 would make the identity of process 0 look like nobody.
    const auto start = static_cast<std::uint32_t>(startTime) | 1u;
    return (static_cast<ProcessIdentity>(processId) << 32) | start;
}

bool KnownByIdOnly(ProcessIdentity identity) { return static_cast<std::uint32_t>(identity) == 1u; }

std::uint32_t ProcessIdOf(ProcessIdentity identity) { return static_cast<std::uint32_t>(identity >> 32); }

std::int64_t SystemMonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
