// The spectrum extension's entries of one card session: each watches an
// analog input and gives the magnitudes of its latest values. They belong to
// the set-up of the channel lists (cleared with them) and start anew with
// each measurement.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scenario.h"
#include "spectrum.h"

class SpectrumEntries {
public:
    // An entry's settings: the first names the analog input, the others are
    // reserved and must be 0; the scale multiplies every magnitude.
    static std::int32_t Check(const std::array<std::int32_t, 6>& settings, double scale);
    // A checked entry; its number, counted from 0.
    std::int32_t Add(const std::array<std::int32_t, 6>& settings, double scale);
    void Clear() { entries_.clear(); }
    void Restart();

    // Values a read delivered of an input, found every stride-th double.
    void Record(int channel, const double* volts, std::uint32_t count, std::size_t stride);
    // count: the room, then the magnitudes written (the source of values may
    // limit them or give them); kNoSpectrumEntry for a number that none has.
    std::int32_t Read(std::int32_t entryNumber, double* spectrum, std::int32_t& count, Scenario& scenario) const;

private:
    std::vector<SpectrumEntry> entries_;
};
