// What a program sets up for its measurements on a card: the channel lists,
// the counters' modes, the rates, how a measurement starts and whether a read
// delivers whole scans. The session changes it only while no measurement
// runs; the measurement and the card's model read it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "card_numbers.h"
#include "signals.h"

struct MeasurementSetup {
    std::vector<int> analogChannels;  // in the order of the list: a scan's order
    std::vector<int> counterChannels;
    std::uint32_t ttlLineMask = 0;  // bit n: line n
    std::array<CounterMode, kCounterCount> counterModes{};
    double analogRate = 1000.0;
    double counterRate = 1000.0;
    bool externalTrigger = false;  // ConfigCard's start mode 1: the first sample at the trigger event
    bool streaming = false;        // a read's count covers every channel of a scan
};
