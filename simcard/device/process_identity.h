// Who a process is, in a form that outlives it: its id together with its
// start time, so that an id that the system gives to a new process never
// counts as the old one. Packed in 64 bits (the id high, the start time's low
// 32 bits low) so that one compare-and-swap replaces a dead owner.
//
// A process that cannot read its own start time (no /proc, or a /proc of
// another PID namespace) packs a start time of 0: such an identity (low word
// 1) is known by its id alone, and counts as alive while a process of that
// id exists. Identities are comparable only within one PID namespace; a
// shared card records the namespace of its processes (shared_area.h).
#pragma once

#include <cstdint>
#include <string>

using ProcessIdentity = std::uint64_t;  // 0: nobody

// This process: computed once, and anew in a child after fork(), which never
// acts with its parent's identity.
ProcessIdentity OwnProcessIdentity();
std::uint32_t ProcessIdOf(ProcessIdentity identity);

// The identity of a process from its id and its start time (0: unknown).
ProcessIdentity PackProcessIdentity(std::uint32_t processId, std::uint64_t startTime);
// An identity whose process did not know its own start time.
bool KnownByIdOnly(ProcessIdentity identity);

// False once the process has ended (or its id belongs to another process).
// A process whose liveness cannot be established (its /proc entry
// unreadable, on Windows a process that may not be opened) counts as alive.
bool ProcessIsAlive(ProcessIdentity identity);

// This process's PID namespace (the inode number of /proc/self/ns/pid); 0
// where it cannot be known, and on Windows.
std::uint64_t OwnPidNamespace();

// This program's name, for the description of a busy card: the command name
// on Linux, the executable's name without .exe on Windows.
std::string OwnProgramName();

// The system's monotonic clock in microseconds, the same in every process.
std::int64_t SystemMonotonicMicroseconds();
