/*
 * Computes values on demand from a sample number or a time, and keeps no position between calls.
 * Buffer questions go to the callback or the buffer handed in, and values come from the waveform,
 * the card's record and the set-up. Rates, counter modes and the line mask are read from the
 * referenced set-up at each call, so the set-up must outlive this object.
 */
#include "signal_model_source.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::int32_t SignalModelSource::ValuesReady(Clock, std::uint32_t& ready, const CardCount& card) { return card(ready); }

bool SignalModelSource::Overran(Clock, SampleBuffer& buffer, std::int64_t nowMicroseconds) {
    return buffer.Overrun(nowMicroseconds);
}

// The comparison is made in 64 bits, because the waiting count may exceed what the result type
// holds.
std::uint32_t SignalModelSource::Deliverable(Read, std::uint32_t wanted, std::uint64_t waiting) {
    // At most the values wanted, so it fits.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, waiting));
}

void SignalModelSource::AnalogValues(int, const AnalogWaveform& waveform, std::uint64_t firstSample,
                                     std::uint32_t count, std::size_t stride, std::int32_t* raw, double* volts) {
    if (stride == 1) {
        waveform.Fill(firstSample, count, raw, volts);
    } else {
        waveform.FillStrided(firstSample, count, stride, raw, volts);
    }
}

void SignalModelSource::CounterValues(int counter, std::uint64_t firstSample, std::uint32_t count,
                                      std::int32_t* values) {
    CounterSignal signal;
    // Read once before the loop, so all values of one call are computed from the same input
    // frequency.
    signal.inputFrequencyHz = device_.CounterFrequency(counter);
    const CounterMode mode = setup_.counterModes[static_cast<std::size_t>(counter)];
    for (std::uint32_t index = 0; index < count; ++index) {
        // The sum is 64 bits wide, as firstSample is, so long measurements do not wrap at the
        // 32-bit limit.
        values[index] = CounterValueAt(signal, mode, setup_.counterRate, counter, firstSample + index);
    }
}

void SignalModelSource::TtlWords(std::uint64_t firstSample, std::uint32_t count, std::uint32_t* words) {
    for (std::uint32_t index = 0; index < count; ++index) {
        words[index] = TtlWordAt(firstSample + index, setup_.analogRate, setup_.ttlLineMask);
    }
}

std::uint32_t SignalModelSource::SpectrumMagnitudes(const SpectrumEntry& entry, double* spectrum,
                                                    std::uint32_t capacity) {
    // Static, so the empty list is built on the first call and then shared by all later ones.
    static const std::vector<double> kTransformed;  // no magnitudes given: the transform's
    return entry.Read(spectrum, capacity, kTransformed);
}

bool SignalModelSource::GivesSequence(int) const { return false; }

double SignalModelSource::SingleVoltage(int, const AnalogSignal& signal, double seconds) {
    switch (signal.kind) {
        case AnalogSignalKind::Sine: return SineVoltsAtSecond(signal, seconds);
        // The number of the sample last reached at that time: 0.0125 s at a rate of 1000 gives
        // 12.5, hence 12.
        case AnalogSignalKind::SampleIndex: return std::floor(seconds * setup_.analogRate);
        case AnalogSignalKind::Recording:
            // A signal of this kind must carry its recording, which is dereferenced here. The
            // offset is added before saturation, so the limit applies to the sum.
            return SaturatedVolts(signal.offsetVolts + signal.recording->VoltsAtSecond(seconds));
        case AnalogSignalKind::Sequence:  // without its script's values an input sees 0 V (InputSignals)
        case AnalogSignalKind::Constant:
        case AnalogSignalKind::AnalogOutput: break;
    }
    return SaturatedVolts(signal.offsetVolts);
}

std::int32_t SignalModelSource::PinState(int pin) { return device_.PinState(pin); }
