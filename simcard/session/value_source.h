// Where a card session's counts and values come from: the card's signal
// model (SignalModelSource), or a test's scenario (ScenarioSource), which
// stands in for the model wherever it scripts and asks the model elsewhere.
// The measurement and the session ask these questions here alone, so that
// no read path knows whether a test scripts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "card_signals.h"
#include "sample_buffer.h"
#include "signals.h"
#include "spectrum.h"

class ValueSource {
public:
    // The card's two sampling clocks: the analog scan, which the TTL lines
    // go with, and the counters.
    enum class Clock { Analog, Counter };
    // What a streaming read delivers.
    enum class Read { Analog, Counter, Ttl };
    // The card's own answer to a count query: the values ready, or an error.
    using CardCount = std::function<std::int32_t(std::uint32_t& ready)>;

    virtual ~ValueSource() = default;

    // What a count query of the clock's values reports. The card's own count
    // (which follows the device and checks the buffer) is asked only where
    // nothing stands in for it.
    virtual std::int32_t ValuesReady(Clock clock, std::uint32_t& ready, const CardCount& card) = 0;
    // Whether the clock's buffer has overrun; a buffer once overrun stays so.
    virtual bool Overran(Clock clock, SampleBuffer& buffer, std::int64_t nowMicroseconds) = 0;
    // How many of the values wanted a read delivers while `waiting` wait.
    virtual std::uint32_t Deliverable(Read read, std::uint32_t wanted, std::uint64_t waiting) = 0;

    // count values from firstSample on, written at every stride-th place.
    virtual void AnalogValues(int input, const AnalogWaveform& waveform, std::uint64_t firstSample, std::uint32_t count,
                              std::size_t stride, std::int32_t* raw, double* volts) = 0;
    virtual void CounterValues(int counter, std::uint64_t firstSample, std::uint32_t count, std::int32_t* values) = 0;
    virtual void TtlWords(std::uint64_t firstSample, std::uint32_t count, std::uint32_t* words) = 0;
    // Up to capacity magnitudes of the entry's spectrum; how many it wrote.
    virtual std::uint32_t SpectrumMagnitudes(const SpectrumEntry& entry, double* spectrum, std::uint32_t capacity) = 0;

    // Whether an input's sequence has values to give: only a script's do.
    virtual bool GivesSequence(int input) const = 0;
    // A single reading of an input that sees the signal, at that second of
    // the card's clock.
    virtual double SingleVoltage(int input, const AnalogSignal& signal, double seconds) = 0;
    virtual std::int32_t PinState(int pin) = 0;
};
