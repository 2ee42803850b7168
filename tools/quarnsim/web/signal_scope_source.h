// The page's scope and spectrum from the card's signal settings.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device_control.h"
#include "scope_source.h"
#include "signals.h"

// Values from the card's signal settings, at the source's clock: what a
// measurement on the card would stream (the card model's waveforms, noise
// included). The rate of each input follows its signal and the window.
class SignalScopeSource : public ScopeSource {
public:
    // control is used under the caller's lock (every call of this source).
    SignalScopeSource(DeviceControl& control, std::int32_t cardId);

    std::vector<ScopeTrace> Take(const CardStatus& card, double windowSeconds) override;
    bool LatestValues(const CardStatus& card, int input, std::size_t count, std::vector<double>& volts,
                      double& ratePerSecond) override;

private:
    // One input's waveform at one rate, kept while its signal stays.
    struct Waveform {
        AnalogSignal signal;
        double noiseVolts = 0.0;
        double ratePerSecond = 0.0;
        AnalogWaveform waveform;
        bool made = false;
    };
    // What a trace has given so far.
    struct TraceProgress {
        double ratePerSecond = 0.0;
        std::int64_t bucketSamples = 0;
        std::int64_t nextSample = -1;  // -1: none taken yet
    };

    double Now() const;
    const AnalogWaveform* WaveformOf(Waveform& kept, const AnalogSignal& signal, double noiseVolts, double rate,
                                     int input);
    // Samples from the progress's next one (at most a window back) to now,
    // each made by sampleAt, as a trace.
    template <typename SampleAt>
    ScopeTrace Sampled(ScopeTrace::Kind kind, int channel, double rate, double windowSeconds, double now,
                       TraceProgress& progress, SampleAt sampleAt);

    DeviceControl& control_;
    std::int32_t cardId_;
    std::chrono::steady_clock::time_point start_;
    std::array<Waveform, kAnalogInputCount> scopeWaveforms_, spectrumWaveforms_;
    std::array<TraceProgress, kAnalogInputCount> analogProgress_;
    std::array<TraceProgress, kCounterCount> counterProgress_;
    TraceProgress ttlProgress_;
};
