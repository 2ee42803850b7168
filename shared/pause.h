// Pausing a program's loop (Windows Sleep). Apart from ConsoleHelper, which
// pazzino does not carry, although it pauses like every program.
#pragma once

#include <cstdint>

void SleepMilliseconds(std::uint32_t milliseconds);
