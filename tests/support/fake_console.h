// Both platform groups in memory, for unit tests of the shared console
// routines: what they write, what they read and what they do to a screen.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console_platform.h"

namespace fake_console {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct State {
    std::string pendingOutput;
    std::string output;  // what reached the console, flush by flush
    std::vector<std::string> flushes;
    std::string input;           // what standard input still holds
    bool inputIsConsole = true;  // false: the event query fails
    std::deque<platform::InputRecord> events;
    int flushedEventCalls = 0;
    std::array<std::string, kScreenRows> screen;
    int cursorColumn = 0;
    int cursorRow = 0;
    std::vector<std::uint32_t> sleeps;
    std::string decimalSeparator = ".";
};

// The state, reset to an empty console whose screen is full of dots.
State& Reset();
State& Current();

platform::InputRecord KeyDown(char character);
platform::InputRecord KeyUp(char character);
platform::InputRecord MouseEvent();

}  // namespace fake_console
