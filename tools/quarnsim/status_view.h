// The shared card as a person reads it: the lines of `quarnsim status` and
// of the watch screen, each within 80 columns.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "device_control.h"

constexpr std::size_t kPanelColumns = 80;

// The latest volts of every streamed input, one per redraw, as the watch
// screen keeps them: a short history per card and input.
class LiveTraces {
public:
    static constexpr std::size_t kLength = 48;

    // Takes one picture's latest volts; a new owner starts the traces afresh.
    void Take(const DeviceStatus& status);
    // The trace of a card's input, oldest first (empty when none).
    const std::vector<double>& Of(std::int32_t cardId, int input) const;

private:
    struct CardTraces {
        std::uint32_t owner = 0;
        std::map<int, std::vector<double>> inputs;
    };
    std::map<std::int32_t, CardTraces> cards_;
};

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
