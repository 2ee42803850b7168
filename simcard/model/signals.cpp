/*
 * Computes what the card's inputs deliver as a function of the sample's index, so a block of
 * samples comes out the same however the reads are split. The constructor of AnalogWaveform
 * renders a sine or a recording, noise included, into a table of volts and raw values if a loop
 * fits; otherwise it keeps the parameters, and an empty table tells the reading methods to compute
 * each sample. Fill copies from the table in runs, while FillStrided goes through VoltsAt sample
 * by sample. Counter values and TTL words need no table.
 */
#include "signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small, fast generator of repeatable noise.
std::uint64_t SplitMix(std::uint64_t& state) {
    // The state moves on by a fixed step and the rest only scrambles a copy, so equal states give
    // equal numbers.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Roughly normal noise of the given RMS: the sum of four uniform values.
double NoiseSample(std::uint64_t& state, double rmsVolts) {
    double sum = 0.0;
    // The top 53 bits, which a double holds exactly, become a value from -0.5 up to just below
    // 0.5.
    for (int i = 0; i < 4; ++i) sum += static_cast<double>(SplitMix(state) >> 11) * (1.0 / 9007199254740992.0) - 0.5;
    // A uniform value of width 1 has a variance of 1/12 and the sum of four has 1/3, so the square
    // root of 3 brings the RMS to 1.
    return sum * rmsVolts * std::sqrt(3.0);
}

}  // namespace

std::int32_t RawFromVolts(double volts) {
    // 10 V becomes 32767, -10 V becomes -32767, and 5 V, at 16383.5, rounds to 16384.
    const double scaled = std::round(volts / kAnalogFullScaleVolts * 32767.0);
    // Clamped while still a double, because converting a value outside the integer's range is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(scaled, -32768.0, 32767.0));
}

double SaturatedVolts(double volts) { return std::clamp(volts, -kAnalogFullScaleVolts, kAnalogFullScaleVolts); }

double SignalVoltsAtSecond(const AnalogSignal& signal, double seconds, double analogRate) {
    switch (signal.kind) {
        case AnalogSignalKind::Sine:
            return SaturatedVolts(signal.offsetVolts +
                                  signal.amplitudeVolts * std::sin(2.0 * kPi * signal.frequencyHz * seconds));
        // Not saturated, since this is a count and not a voltage.
        case AnalogSignalKind::SampleIndex: return std::floor(seconds * analogRate);
        case AnalogSignalKind::Recording:
            return SaturatedVolts(signal.offsetVolts + signal.recording->VoltsAtSecond(seconds));
        // Neither the number of reads nor an output's voltage is known here, so these kinds show
        // the offset alone.
        case AnalogSignalKind::Sequence:
        case AnalogSignalKind::Constant:
        case AnalogSignalKind::AnalogOutput: break;
    }
    return SaturatedVolts(signal.offsetVolts);
}

AnalogWaveform::AnalogWaveform(const AnalogSignal& signal, double noiseVolts, double ratePerSecond, int channel)
    : kind_(signal.kind), constantVolts_(signal.offsetVolts) {
    // The other kinds follow from the index or the offset alone and need neither table nor noise.
    if (kind_ != AnalogSignalKind::Sine && kind_ != AnalogSignalKind::Recording) return;
    // A seed per channel keeps two inputs with the same signal from carrying identical noise, and
    // repeats it from run to run.
    noiseSeed_ = 0x5eed0000ull + static_cast<std::uint64_t>(channel);
    if (kind_ == AnalogSignalKind::Recording) {
        noiseVolts_ = noiseVolts;
        MakeRecordingTable(signal, ratePerSecond);
        return;
    }
    const double exactCyclesPerTable = signal.frequencyHz * kTableLength / ratePerSecond;
    // A sine of 0 Hz is its offset: no cycle to divide by.
    const double samplesPerCycle = signal.frequencyHz > 0.0 ? ratePerSecond / signal.frequencyHz : 0.0;
    std::uint32_t tableLength = kTableLength;
    double cyclesPerTable = std::round(exactCyclesPerTable);
    // A table repeats without a jump only if it holds whole cycles. Rounding shifts the frequency,
    // which is accepted up to 1 percent: 50.3 cycles become 50, off by 0.6 percent, but 1.4
    // becoming 1 is off by 29 percent and needs another way.
    if (signal.frequencyHz > 0.0 &&
        (cyclesPerTable < 1.0 || std::fabs(cyclesPerTable - exactCyclesPerTable) > 0.01 * exactCyclesPerTable)) {
        // Neither does a table of a single cycle work here: below two samples it cannot show the
        // sine, and above the bound it grows too large. The table stays empty and each sample is
        // computed.
        if (samplesPerCycle < 2.0 || samplesPerCycle > kLongestCycleTable) {
            cyclesPerSample_ = signal.frequencyHz / ratePerSecond;
            amplitudeVolts_ = signal.amplitudeVolts;
            noiseVolts_ = noiseVolts;
            return;
        }
        // One cycle in whole samples: 1000.4 per cycle become 1000, so the sine runs 0.04 percent
        // fast.
        tableLength = static_cast<std::uint32_t>(std::lround(samplesPerCycle));
        cyclesPerTable = 1.0;
    }
    volts_.resize(tableLength);
    raw_.resize(tableLength);
    // Drawn from one running state and stored with the signal, so the noise repeats with the
    // table.
    std::uint64_t noiseState = noiseSeed_;
    for (std::uint32_t sample = 0; sample < tableLength; ++sample) {
        const double phase = 2.0 * kPi * cyclesPerTable * sample / tableLength;
        double volts = signal.offsetVolts + signal.amplitudeVolts * std::sin(phase);
        if (noiseVolts > 0.0) volts += NoiseSample(noiseState, noiseVolts);
        volts_[sample] = SaturatedVolts(volts);
        raw_[sample] = RawFromVolts(volts_[sample]);
    }
}

void AnalogWaveform::Fill(std::uint64_t firstSample, std::uint32_t count, std::int32_t* raw, double* volts) const {
    if (kind_ == AnalogSignalKind::SampleIndex) {
        for (std::uint32_t index = 0; index < count; ++index) {
            // Keeping the low 31 bits makes the index wrap from 2147483647 to 0 instead of turning
            // negative.
            const auto sample = static_cast<std::int32_t>((firstSample + index) & 0x7fffffffu);
            raw[index] = sample;
            volts[index] = sample;
        }
        return;
    }
    if (volts_.empty()) {
        FillStrided(firstSample, count, 1, raw, volts);
        return;
    }
    const auto tableLength = static_cast<std::uint32_t>(volts_.size());
    std::uint32_t done = 0;
    while (done < count) {
        const auto at = static_cast<std::uint32_t>((firstSample + done) % tableLength);
        // Copies up to the table's end, then starts over: 300 values from sample 900 of a table of
        // 1000 are copied as 100 and 200.
        const std::uint32_t run = std::min(count - done, tableLength - at);
        std::memcpy(volts + done, volts_.data() + at, run * sizeof(double));
        std::memcpy(raw + done, raw_.data() + at, run * sizeof(std::int32_t));
        done += run;
    }
}

void AnalogWaveform::FillStrided(std::uint64_t firstSample, std::uint32_t count, std::size_t stride, std::int32_t* raw,
                                 double* volts) const {
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint64_t sample = firstSample + index;
        if (kind_ == AnalogSignalKind::SampleIndex) {
            // The stride counts elements, not bytes: with 4, values land at 0, 4, 8 and the places
            // between stay untouched.
            raw[index * stride] = static_cast<std::int32_t>(sample & 0x7fffffffu);
            volts[index * stride] = static_cast<double>(sample & 0x7fffffffu);
        } else {
            const double value = VoltsAt(sample);
            volts[index * stride] = value;
            // Taken from the saturated volts, as in the tables, so both ways of reading give the
            // same raw value.
            raw[index * stride] = RawFromVolts(value);
        }
    }
}

double AnalogWaveform::VoltsAt(std::uint64_t sample) const {
    switch (kind_) {
        case AnalogSignalKind::Sine: return volts_.empty() ? ComputedSineAt(sample) : volts_[sample % volts_.size()];
        case AnalogSignalKind::Recording:
            if (!volts_.empty()) return volts_[sample % volts_.size()];
            // An empty table means that MakeRecordingTable has kept the recording and the time per
            // sample.
            return SaturatedVolts(constantVolts_ +
                                  recording_->VoltsAtSecond(static_cast<double>(sample) * recordingSecondsPerSample_) +
                                  NoiseAt(sample));
        case AnalogSignalKind::SampleIndex: return static_cast<double>(sample & 0x7fffffffu);
        default: return SaturatedVolts(constantVolts_);
    }
}

double AnalogWaveform::ComputedSineAt(std::uint64_t sample) const {
    // Only the fraction of a cycle matters; taking it before the sine keeps
    // the phase exact however long the measurement runs.
    const long double cycles = static_cast<long double>(sample) * cyclesPerSample_;
    const double phase = 2.0 * kPi * static_cast<double>(cycles - std::floor(cycles));
    return SaturatedVolts(constantVolts_ + amplitudeVolts_ * std::sin(phase) + NoiseAt(sample));
}

double AnalogWaveform::NoiseAt(std::uint64_t sample) const {
    if (noiseVolts_ <= 0.0) return 0.0;
    // Seeded from the index instead of a running state, so a sample has the same noise whichever
    // read asks for it.
    std::uint64_t noiseState = noiseSeed_ ^ (sample * 0xd1342543de82ef95ull);
    return NoiseSample(noiseState, noiseVolts_);
}

void AnalogWaveform::MakeRecordingTable(const AnalogSignal& signal, double ratePerSecond) {
    const std::uint64_t loopLength = signal.recording->LoopLength(ratePerSecond);
    if (loopLength > kLongestCycleTable) {
        // The loop is too long for a table, so the waveform shares ownership of the recording and
        // reads it directly.
        recording_ = signal.recording;
        recordingSecondsPerSample_ = 1.0 / ratePerSecond;
        return;
    }
    volts_.resize(loopLength);
    raw_.resize(loopLength);
    std::uint64_t noiseState = noiseSeed_;
    for (std::uint64_t sample = 0; sample < loopLength; ++sample) {
        double volts = constantVolts_ + signal.recording->VoltsInLoop(sample, loopLength);
        if (noiseVolts_ > 0.0) volts += NoiseSample(noiseState, noiseVolts_);
        volts_[sample] = SaturatedVolts(volts);
        raw_[sample] = RawFromVolts(volts_[sample]);
    }
}

std::int32_t CounterValueAt(const CounterSignal& signal, CounterMode mode, double ratePerSecond, int counter,
                            std::uint64_t sample) {
    std::uint64_t jitterState = sample * 0x100000001b3ull + static_cast<std::uint64_t>(counter);
    const double jitter = static_cast<double>(SplitMix(jitterState) % 3) - 1.0;  // -1, 0 or +1 count
    const double frequency = signal.inputFrequencyHz;
    switch (mode) {
        case CounterMode::Frequency: return static_cast<std::int32_t>(std::lround(frequency + jitter));
        case CounterMode::Period: return static_cast<std::int32_t>(std::lround(1e6 / frequency + jitter));
        // Half a period in microseconds, a duty cycle of one half: 500 at 1000 Hz, give or take
        // the jitter.
        case CounterMode::PulseWidth: return static_cast<std::int32_t>(std::lround(0.5e6 / frequency + jitter));
        case CounterMode::Impulse:
        case CounterMode::Incremental:
            // The count grows with the index: 1000 Hz at 100 samples per second gives 50 at sample
            // 5. Jitter is left out, as it could make the count step back; past 2147483647 it
            // wraps to 0.
            return static_cast<std::int32_t>(
                static_cast<std::int64_t>(std::floor(frequency * static_cast<double>(sample) / ratePerSecond)) &
                0x7fffffff);
    }
    return 0;
}

std::uint32_t TtlWordAt(std::uint64_t sample, double ratePerSecond, std::uint32_t lineMask) {
    const auto tenthsOfSeconds = static_cast<std::uint64_t>(static_cast<double>(sample) * 10.0 / ratePerSecond);
    return static_cast<std::uint32_t>(tenthsOfSeconds) & lineMask;
}
