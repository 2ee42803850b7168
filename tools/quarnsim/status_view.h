// The shared card as a person reads it: the lines of `quarnsim status` and
// of the watch screen, each within 80 columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device_control.h"
#include "live_traces.h"

constexpr std::size_t kPanelColumns = 80;

struct StatusViewOptions {
    // The watch screen: traces of the streamed inputs, drawn with block
    // characters when the screen can show them (UTF-8), else with ASCII.
    const LiveTraces* traces = nullptr;
    bool blockCharacters = false;
};

// The lines of every card of the status, or of one (cardId; kAllCards: all).
std::vector<std::string> StatusLines(const DeviceStatus& status, std::int32_t cardId,
                                     const StatusViewOptions& options = {});

// The columns a line takes on a screen (UTF-8: one per character).
std::size_t ScreenColumns(const std::string& line);
