// What opening a shared area takes on every system: what is wrong with an
// area, the problems told to the user, and the pause between two tries.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "device_area.h"
#include "shared_area.h"

namespace area_opening {

// How long an opener waits, at most, for processes that make, remake or
// look at the area at the same moment; only a process stopped in the middle
// of that takes so long.
constexpr auto kOpenBound = std::chrono::seconds(5);

// An area's name as the user reads it: "(default)" for the default one.
std::string Shown(const std::string& name);
AreaProblem Problem(std::string german, std::string english);
// What makes an area unusable; its words are in one table (shared_area.cpp).
enum class AreaFault { None, Corrupt, OtherVersion, WrongSize };
// What is wrong with a mapped area of the full size; None when it is usable.
AreaFault Fault(const DeviceArea& area);
// A fault as the panel's English says it ("of another version") and as the
// library's German descriptions do ("andere Version").
const char* EnglishFault(AreaFault fault);
const char* GermanFault(AreaFault fault);
// Makes a filled area usable: its size, its layout, its magic last.
void Publish(DeviceArea& area);
// A process (0: one whose id is not known) uses an area that is not usable.
AreaProblem InUse(const std::string& name, AreaFault fault, std::uint32_t processId);
void Pause(std::mt19937& random);

}  // namespace area_opening
