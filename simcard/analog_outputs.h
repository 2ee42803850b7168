// The card's analog outputs: each keeps the voltage last written to it,
// within the output range of +-10 V. An input wired to an output (the
// settings' "analog <input> output <n>") reads that voltage.
#pragma once

#include <array>
#include <cstdint>

#include "settings.h"

class AnalogOutputs {
public:
    std::int32_t Write(std::int32_t channel, double volts);
    // 0 V until the first write.
    double Voltage(int channel) const { return volts_[static_cast<std::size_t>(channel)]; }

private:
    std::array<double, kAnalogOutputCount> volts_{};
};
