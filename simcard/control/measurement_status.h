// A card's measurement as the panel's status shows it: who measures what,
// and how far it has come. Read from the card's record while a live process
// owns the card; all zero while none does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card_numbers.h"

struct MeasurementStatus {
    bool running = false;  // a live process owns the card
    std::uint32_t processId = 0;
    std::string program;
    double analogRate = 0.0, counterRate = 0.0;  // values per second and channel
    std::vector<int> analogChannels, counterChannels, ttlLines;
    bool waitingForTrigger = false;
    std::uint64_t valuesDelivered = 0;  // since StartMeasure, all channels together
    std::uint32_t overruns = 0;
    std::array<double, kAnalogInputCount> latestVolts{};  // the last value read of each streamed input
    std::uint32_t number = 0;                             // counts the measurements started on the card
};
