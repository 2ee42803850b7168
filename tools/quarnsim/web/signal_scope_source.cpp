/*
 * Calculates card values for sample numbers on the scope clock, so that little more than progress
 * and prepared waveforms is kept between calls. Take picks a rate for each trace and hands Sampled
 * a function that gives one sample; analog inputs, counters and the TTL word all go this way.
 * Sampled turns the stretch since the last call into points and notes in a TraceProgress where the
 * next call goes on. LatestValues keeps no progress: it computes the newest samples afresh, from
 * waveforms of its own.
 */
#include "signal_scope_source.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "scope_rates.h"

namespace {

// Tells WaveformOf whether a kept waveform still fits its signal. A setting that shapes the
// waveform but is not compared here would leave the old one in use after a change.
bool SameSignal(const AnalogSignal& a, const AnalogSignal& b) {
    return a.kind == b.kind && a.frequencyHz == b.frequencyHz && a.amplitudeVolts == b.amplitudeVolts &&
           a.offsetVolts == b.offsetVolts && a.outputChannel == b.outputChannel &&
           a.recordingSource.path == b.recordingSource.path &&
           a.recordingSource.voltsPerFullScale == b.recordingSource.voltsPerFullScale &&
           a.recordingSource.textRatePerSecond == b.recordingSource.textRatePerSecond && a.recording == b.recording;
}

// The TTL word of the lines 0 to 15.
constexpr std::uint32_t kAllTtlLines = 0xffff;
// The TTL word moves on ten times a second: its fastest component.
constexpr double kTtlWordFastestHz = 10.0;

}  // namespace

SignalScopeSource::SignalScopeSource(DeviceControl& control, std::int32_t cardId)
    : control_(control), cardId_(cardId) {}

double SignalScopeSource::Now() const { return ScopeClockSeconds(); }

const AnalogWaveform* SignalScopeSource::WaveformOf(Waveform& kept, const AnalogSignal& signal, double noiseVolts,
                                                    double rate, int input) {
    // The input is not compared, because callers keep one slot for each input. The pointer
    // returned is into that slot, whose waveform is replaced when a later call brings another
    // signal, noise or rate.
    if (!kept.made || !SameSignal(kept.signal, signal) || kept.noiseVolts != noiseVolts || kept.ratePerSecond != rate) {
        kept.signal = signal;
        kept.noiseVolts = noiseVolts;
        kept.ratePerSecond = rate;
        kept.waveform = AnalogWaveform(signal, noiseVolts, rate, input);
        kept.made = true;
    }
    return &kept.waveform;
}

template <typename SampleAt>
ScopeTrace SignalScopeSource::Sampled(ScopeTrace::Kind kind, int channel, double rate, double windowSeconds, double now,
                                      TraceProgress& progress, SampleAt sampleAt) {
    ScopeTrace trace;
    trace.kind = kind;
    trace.channel = channel;
    const auto windowSamples = static_cast<std::int64_t>(std::ceil(windowSeconds * rate));
    const std::int64_t bucket = BucketSamples(windowSamples);
    // Sample and point numbers count in steps of the rate and bucket, so progress made with others
    // cannot be continued; -1 forces a restart below. A signal that changes while both stay the
    // same goes on in its trace.
    if (rate != progress.ratePerSecond || bucket != progress.bucketSamples) {
        progress = TraceProgress{rate, bucket, -1};
    }
    const auto newest = static_cast<std::int64_t>(std::floor(now * rate));
    // Rounded down to a bucket's start, so that bucket borders do not depend on when a call comes.
    // With windowSamples 100, bucket 4 and newest 205, first is 106 / 4 * 4 = 104 and end is 204:
    // 25 buckets, 50 points.
    std::int64_t first = std::max<std::int64_t>(newest - windowSamples + 1, 0) / bucket * bucket;
    if (progress.nextSample >= first) {
        first = progress.nextSample;
    } else {
        trace.restart = true;  // the first values, or a gap of more than a window
    }
    const std::int64_t end = (newest + 1) / bucket * bucket;  // whole buckets only
    // No whole bucket is ready; nextSample stays as it was, so a later call still gives these
    // samples.
    if (end <= first) return trace;
    trace.secondsPerPoint = bucket == 1 ? 1.0 / rate : static_cast<double>(bucket) / (2.0 * rate);
    // Two points stand for a bucket: with bucket 4, sample 104 is point 52, and 52 * 4 / (2 *
    // rate) is again 104 / rate seconds.
    trace.firstPoint = bucket == 1 ? first : first / bucket * 2;
    trace.values.reserve(static_cast<std::size_t>(bucket == 1 ? end - first : (end - first) / bucket * 2));
    for (std::int64_t sample = first; sample < end; sample += bucket) {
        if (bucket == 1) {
            trace.values.push_back(sampleAt(static_cast<std::uint64_t>(sample)));
            continue;
        }
        AddBucket(
            sample, bucket, [&](std::int64_t at) { return sampleAt(static_cast<std::uint64_t>(at)); }, trace.values);
    }
    progress.nextSample = end;
    return trace;
}

std::vector<ScopeTrace> SignalScopeSource::Take(const CardStatus& card, double windowSeconds) {
    std::vector<ScopeTrace> traces;
    if (!card.plugged) return traces;
    const double now = Now();
    std::string error;
    for (int input = 0; input < kAnalogInputCount; ++input) {
        AnalogSignal signal;
        // The traces made so far are still returned: their progress has moved on, so their values
        // would not come again.
        if (!control_.InputSignal(cardId_, input, signal, error)) return traces;
        const double rate = ScopeRate(FastestFrequency(signal), windowSeconds);
        const AnalogWaveform* waveform = WaveformOf(scopeWaveforms_[input], signal, card.noiseVolts, rate, input);
        ScopeTrace trace = Sampled(ScopeTrace::Kind::Analog, input, rate, windowSeconds, now, analogProgress_[input],
                                   [waveform](std::uint64_t sample) { return waveform->VoltsAt(sample); });
        if (trace.restart || !trace.values.empty()) traces.push_back(std::move(trace));
    }
    const double slowRate = ScopeRate(0.0, windowSeconds);
    for (int counter = 0; counter < kCounterCount; ++counter) {
        CounterSignal signal;
        signal.inputFrequencyHz = card.counterFrequencies[counter];
        ScopeTrace trace = Sampled(ScopeTrace::Kind::Counter, counter, slowRate, windowSeconds, now,
                                   counterProgress_[counter], [&](std::uint64_t sample) {
                                       return CounterValueAt(signal, CounterMode::Frequency, slowRate, counter, sample);
                                   });
        if (trace.restart || !trace.values.empty()) traces.push_back(std::move(trace));
    }
    const double ttlRate = ScopeRate(kTtlWordFastestHz, windowSeconds);
    ScopeTrace ttl = Sampled(ScopeTrace::Kind::TtlWord, 0, ttlRate, windowSeconds, now, ttlProgress_,
                             [ttlRate](std::uint64_t sample) { return TtlWordAt(sample, ttlRate, kAllTtlLines); });
    if (ttl.restart || !ttl.values.empty()) traces.push_back(std::move(ttl));
    return traces;
}

bool SignalScopeSource::LatestValues(const CardStatus& card, int input, std::size_t count, std::vector<double>& volts,
                                     double& ratePerSecond) {
    AnalogSignal signal;
    std::string error;
    if (!card.plugged || !control_.InputSignal(cardId_, input, signal, error)) return false;
    ratePerSecond = SpectrumRate(FastestFrequency(signal));
    const AnalogWaveform* waveform =
        WaveformOf(spectrumWaveforms_[input], signal, card.noiseVolts, ratePerSecond, input);
    const auto newest = static_cast<std::int64_t>(std::floor(Now() * ratePerSecond));
    const std::int64_t first = newest - static_cast<std::int64_t>(count) + 1;
    // The clock has not run long enough for count samples: with count 1000 and newest 998, first
    // is -1. ratePerSecond is already written by then, volts is not.
    if (first < 0) return false;
    volts.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        volts[index] = waveform->VoltsAt(static_cast<std::uint64_t>(first) + index);
    }
    return true;
}
