// One read's volts of one channel, as the measuring program received them:
// what the device layer's stream carries and the control layer hands to the
// panel. Here in the model, the one layer that both of them and the panel's
// headers may see.
#pragma once

#include <cstdint>
#include <vector>

struct StreamBlock {
    int channel = 0;
    std::uint8_t measurement = 0;  // the low byte of the measurement's number
    std::uint64_t firstSample = 0;
    std::vector<double> volts;
};
