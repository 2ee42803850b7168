// The card's digital pins as TTL_ReadBit and TTL_WriteBit see them: each pin
// keeps the state last written to it, unless its direction is fixed (an input
// only), which makes writing it an error. A scenario may script what reads
// deliver.
#pragma once

#include <array>
#include <cstdint>

#include "settings.h"

class DigitalPins {
public:
    explicit DigitalPins(const std::array<PinSettings, kTtlLineCount>& settings) : settings_(settings) {}

    std::int32_t Read(std::int32_t pin, std::int32_t& state);
    std::int32_t Write(std::int32_t pin, std::int32_t state);

private:
    const std::array<PinSettings, kTtlLineCount>& settings_;
    std::array<std::int32_t, kTtlLineCount> states_{};
    std::array<std::size_t, kTtlLineCount> reads_{};
};
