// Who a process is, in a form that outlives it: its id together with its
// start time, so that an id that the system gives to a new process never
// counts as the old one. Packed in 64 bits (the id high, the start time's low
// 32 bits low) so that one compare-and-swap replaces a dead owner.
#pragma once

#include <cstdint>
#include <string>

using ProcessIdentity = std::uint64_t;  // 0: nobody

// This process (computed once).
ProcessIdentity OwnProcessIdentity();
std::uint32_t ProcessIdOf(ProcessIdentity identity);

// False once the process has ended (or its id belongs to another process).
// A process that cannot be looked at counts as alive.
bool ProcessIsAlive(ProcessIdentity identity);

// This program's name, for the description of a busy card: the command name
// on Linux, the executable's name without .exe on Windows.
std::string OwnProgramName();

// The system's monotonic clock in microseconds, the same in every process.
std::int64_t SystemMonotonicMicroseconds();
