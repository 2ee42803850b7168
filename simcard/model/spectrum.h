// The spectrum extension: a spectrum entry watches one analog input and, when
// asked, transforms the latest values the card delivered of that input into
// their magnitude spectrum, on the card's side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Values per transform, and the positions of the spectrum: 0 (the mean) up to
// half the transform length, position k standing for k * rate / 1024 Hz.
constexpr std::size_t kSpectrumLength = 1024;
constexpr std::size_t kSpectrumPositions = kSpectrumLength / 2 + 1;

// The single-sided amplitude spectrum of kSpectrumLength values: a sine of
// amplitude A volts that fits the values a whole number of times shows as A at
// its position, a constant C as C at position 0.
std::vector<double> AmplitudeSpectrum(const std::vector<double>& values);

class SpectrumEntry {
public:
    // scale multiplies every magnitude.
    SpectrumEntry(int channel, double scale);

    int Channel() const { return channel_; }

    // A new measurement: the values of the last one no longer count.
    void Restart();
    // Keeps count delivered values of the input, found every stride-th double.
    void Record(const double* volts, std::uint32_t count, std::size_t stride);

    // Writes the magnitudes of positions 0, 1, ... up to capacity values and
    // returns how many it wrote: none until kSpectrumLength values have come in.
    // Scripted magnitudes, when given, take the transform's place at once
    // (positions behind them are 0).
    std::uint32_t Read(double* spectrum, std::uint32_t capacity, const std::vector<double>& scripted) const;

private:
    int channel_;
    double scale_;
    std::vector<double> latest_;  // a ring of the latest kSpectrumLength values
    std::size_t next_ = 0;        // where the next value goes
    std::uint64_t recorded_ = 0;
};
