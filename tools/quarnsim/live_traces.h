// The watch screen's traces of the streamed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "card_stream.h"
#include "device_control.h"
#include "stream_continuity.h"

// The traces of every streamed input as the watch screen keeps them: a
// short history per card and input. Over the card's published stream, the
// values the measuring program receives, every few of them, so that a trace
// spans about one redraw; without it, the latest value of each redraw.
class LiveTraces {
public:
    static constexpr std::size_t kLength = 48;
    // The time a trace of streamed values spans (the watch's redraw).
    static constexpr double kStreamedSeconds = 0.2;

    LiveTraces() = default;
    // Takes the streamed values of the control's cards.
    explicit LiveTraces(const DeviceControl& control) : control_(&control) {}

    // Takes one picture's latest volts, or what has been streamed since the
    // last take; a new measurement, or values lost, start the traces afresh.
    void Take(const DeviceStatus& status);
    // The trace of a card's input, oldest first (empty when none).
    const std::vector<double>& Of(std::int32_t cardId, int input) const;

private:
    struct CardTraces {
        std::uint32_t owner = 0;
        std::uint32_t measurement = 0;
        std::unique_ptr<CardStreamReader> reader;
        StreamContinuity continuity;
        std::map<int, std::vector<double>> inputs;
    };
    void TakeStreamed(const CardStatus& card, CardTraces& traces);
    static void Add(std::vector<double>& trace, double volts);

    const DeviceControl* control_ = nullptr;
    std::map<std::int32_t, CardTraces> cards_;
    std::vector<StreamBlock> blocks_;
};
