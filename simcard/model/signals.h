// The values the card's inputs deliver, as functions of the sample index.
#pragma once

#include <cstdint>
#include <vector>

#include "card_signals.h"

std::int32_t RawFromVolts(double volts);
// What an input reads of a voltage: beyond its range it saturates, so that
// volts and raw values stop at the same end. The tests' sequences and sample
// indices are scripted values, not voltages, and are delivered as they are.
double SaturatedVolts(double volts);
// A single reading of a signal at that second: a sample index counts at the
// analog rate; a sequence without its script's values reads its offset.
double SignalVoltsAtSecond(const AnalogSignal& signal, double seconds, double analogRate);

// One analog input at one sampling rate. A sine is kept as a table that holds
// it a whole number of times: 65536 samples when that is within 1 % of its
// frequency, else exactly one cycle of up to 1048576 samples (a slow sine at a
// high rate). Delivering values then costs little more than copying them;
// only a sine too slow for either is computed value by value. A recording's
// loop, resampled to the rate, is a table of the same bound, or computed
// value by value when longer.
class AnalogWaveform {
public:
    AnalogWaveform() = default;
    AnalogWaveform(const AnalogSignal& signal, double noiseVolts, double ratePerSecond, int channel);

    void Fill(std::uint64_t firstSample, std::uint32_t count, std::int32_t* raw, double* volts) const;
    // Fills count values at every stride-th place (interleaved channels).
    void FillStrided(std::uint64_t firstSample, std::uint32_t count, std::size_t stride, std::int32_t* raw,
                     double* volts) const;
    double VoltsAt(std::uint64_t sample) const;
    AnalogSignalKind Kind() const { return kind_; }

private:
    static constexpr std::uint32_t kTableLength = 1u << 16;
    static constexpr std::uint32_t kLongestCycleTable = 1u << 20;
    double ComputedSineAt(std::uint64_t sample) const;
    void MakeRecordingTable(const AnalogSignal& signal, double ratePerSecond);
    double NoiseAt(std::uint64_t sample) const;

    AnalogSignalKind kind_ = AnalogSignalKind::Constant;
    double constantVolts_ = 0.0;
    // A sine computed sample by sample (its table is then empty).
    double cyclesPerSample_ = 0.0;
    double amplitudeVolts_ = 0.0;
    double noiseVolts_ = 0.0;
    std::uint64_t noiseSeed_ = 0;
    // A recording too long for a table, played value by value.
    std::shared_ptr<const Recording> recording_;
    double recordingSecondsPerSample_ = 0.0;
    std::vector<double> volts_;  // the table, repeating every volts_.size() samples
    std::vector<std::int32_t> raw_;
};

// The counters' modes, in the order of Python's quarnv2.CounterMode, whose
// numbers are public there; a test of the package holds the two together.
enum class CounterMode { Frequency, Period, PulseWidth, Incremental, Impulse };

// The value a counter delivers for a sample, by its mode.
std::int32_t CounterValueAt(const CounterSignal& signal, CounterMode mode, double ratePerSecond, int counter,
                            std::uint64_t sample);

// The TTL word of a sample: a binary count that moves on ten times a second,
// limited to the lines in the list (bit n is line n).
std::uint32_t TtlWordAt(std::uint64_t sample, double ratePerSecond, std::uint32_t lineMask);
