/*
 * Turns signals and running measurements into scope traces that carry what is new since the last
 * call, or up to a window when a trace restarts. SignalScopeSource computes values at sample
 * numbers counted on the monotonic clock, and TraceProgress remembers where each trace stopped.
 * StreamScopeSource follows a running measurement, shifts its samples onto the same clock and
 * takes the remaining traces from the source it wraps. Both reduce long windows to a least and a
 * greatest value per bucket.
 */
#include "scope_source.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest of 1, 2 and 5 times a power of ten that is at least the value.
double RoundedUpTo125(double value) {
    // Needs a value above zero, since the logarithm sets the power: 1200 gives 1000, of which 1 is
    // too small and 2 fits, so the result is 2000; 700 gives 100 and needs the step of 10.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        // The tiny allowance keeps a value that rounding has put a hair above a step from jumping
        // to the next one.
        if (step * power >= value * (1.0 - 1e-12)) return step * power;
    }
    return 10.0 * power;
}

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
// A spectrum shows at least this span of frequencies (half its rate).
constexpr double kLeastSpectrumRate = 10.0;
// Four values per cycle put the fastest component in the middle of the span: 50 Hz gives 200 a
// second and a span of 100 Hz.
constexpr double kSpectrumRatePerFastestHz = 4.0;

// The samples of each point pair of a window: 1 (every sample a point) while
// the window holds at most two points per bucket, otherwise enough for
// kScopeBuckets buckets.
std::int64_t BucketSamples(std::int64_t windowSamples) {
    // With 1000 buckets a window of 2000 samples is kept as it is, while 2001 gives buckets of 3
    // and 5000 buckets of 5. Rounding up keeps the window's bucket count from passing 1000.
    const auto buckets = static_cast<std::int64_t>(kScopeBuckets);
    return windowSamples > 2 * buckets ? (windowSamples + buckets - 1) / buckets : 1;
}

// The least and the greatest value of a bucket, in the order they came.
template <typename SampleAt>
void AddBucket(std::int64_t first, std::int64_t bucket, SampleAt sampleAt, std::vector<double>& values) {
    double least = sampleAt(first);
    double greatest = least;
    std::int64_t leastAt = first, greatestAt = first;
    for (std::int64_t at = first + 1; at < first + bucket; ++at) {
        const double value = sampleAt(at);
        if (value < least) least = value, leastAt = at;
        if (value > greatest) greatest = value, greatestAt = at;
    }
    // Two values go out for each bucket, so that point numbers stay at two per bucket: 5, 1, 3
    // gives 5 then 1, and a flat bucket gives its value twice.
    values.push_back(leastAt <= greatestAt ? least : greatest);
    values.push_back(leastAt <= greatestAt ? greatest : least);
}

}  // namespace

double ScopeClockSeconds() {
    // The system's monotonic clock, so that a window opened at once shows
    // the signals' past as well.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ScopeRate(double fastestHz, double windowSeconds) {
    // The window must be longer than zero. A 50 Hz sine in a 1 s window needs the greater of 1000
    // and 200, so 1000 a second; at 0 Hz a 10 s window needs 20 a second.
    const double needed = std::max(kPointsPerCycle * fastestHz, kLeastPointsPerWindow / windowSeconds);
    return std::min(RoundedUpTo125(needed), kHighestScopeRate);
}

double SpectrumRate(double fastestHz) {
    return std::min(RoundedUpTo125(std::max(kSpectrumRatePerFastestHz * fastestHz, kLeastSpectrumRate)),
                    kHighestScopeRate);
}

double FastestFrequency(const AnalogSignal& signal) {
    switch (signal.kind) {
        case AnalogSignalKind::Sine: return signal.frequencyHz;
        case AnalogSignalKind::Recording: return signal.recording ? signal.recording->ratePerSecond / 2.0 : 0.0;
        default: return 0.0;
    }
}

SignalScopeSource::SignalScopeSource(DeviceControl& control, std::int32_t cardId)
    : control_(control), cardId_(cardId) {}

double SignalScopeSource::Now() const { return ScopeClockSeconds(); }

const AnalogWaveform* SignalScopeSource::WaveformOf(Waveform& kept, const AnalogSignal& signal, double noiseVolts,
                                                    double rate, int input) {
    // Made anew only when something it depends on has changed, as the same slot is asked for again
    // and again. Scope and spectrum keep separate slots, since differing rates in one slot would
    // rebuild it each time.
    if (!kept.made || !SameSignal(kept.signal, signal) || kept.noiseVolts != noiseVolts || kept.ratePerSecond != rate) {
        kept.signal = signal;
        kept.noiseVolts = noiseVolts;
        kept.ratePerSecond = rate;
        kept.waveform = AnalogWaveform(signal, noiseVolts, rate, input);
        kept.made = true;
    }
    return &kept.waveform;
}

// Sample numbers count from the clock's zero, so progress alone decides where a call goes on. At
// 1000 a second and a 5 s window the buckets hold 5 samples; with newest at 12342 a first call
// takes samples 7340 to 12339 and returns 2000 values from point 2936, at 0.0025 s each, which is
// 7.34 s.
template <typename SampleAt>
ScopeTrace SignalScopeSource::Sampled(ScopeTrace::Kind kind, int channel, double rate, double windowSeconds, double now,
                                      TraceProgress& progress, SampleAt sampleAt) {
    ScopeTrace trace;
    trace.kind = kind;
    trace.channel = channel;
    const auto windowSamples = static_cast<std::int64_t>(std::ceil(windowSeconds * rate));
    const std::int64_t bucket = BucketSamples(windowSamples);
    if (rate != progress.ratePerSecond || bucket != progress.bucketSamples) {
        // A new rate or bucket size renumbers the points; -1 lies below any first sample, so the
        // trace restarts.
        progress = TraceProgress{rate, bucket, -1};
    }
    const auto newest = static_cast<std::int64_t>(std::floor(now * rate));
    // Rounded down to a bucket's start, so that the same samples share a bucket at every call and
    // point numbers stay whole.
    std::int64_t first = std::max<std::int64_t>(newest - windowSamples + 1, 0) / bucket * bucket;
    if (progress.nextSample >= first) {
        first = progress.nextSample;
    } else {
        trace.restart = true;  // the first values, or a gap of more than a window
    }
    // The newest bucket may still be filling, and its least or greatest value could change; it
    // waits for a later call.
    const std::int64_t end = (newest + 1) / bucket * bucket;  // whole buckets only
    if (end <= first) return trace;
    trace.secondsPerPoint = bucket == 1 ? 1.0 / rate : static_cast<double>(bucket) / (2.0 * rate);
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
        // The traces gathered so far are returned, not dropped: their progress has already moved
        // past those values.
        if (!control_.InputSignal(cardId_, input, signal, error)) return traces;
        const double rate = ScopeRate(FastestFrequency(signal), windowSeconds);
        const AnalogWaveform* waveform = WaveformOf(scopeWaveforms_[input], signal, card.noiseVolts, rate, input);
        ScopeTrace trace = Sampled(ScopeTrace::Kind::Analog, input, rate, windowSeconds, now, analogProgress_[input],
                                   [waveform](std::uint64_t sample) { return waveform->VoltsAt(sample); });
        // An empty restart still goes out, as it tells that the earlier points no longer hold.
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
    // The clock has not run long enough for count values: 1024 at 200 a second need a newest
    // sample of at least 1023, about 5.1 s. volts is then untouched, though ratePerSecond is
    // already set.
    if (first < 0) return false;
    volts.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        volts[index] = waveform->VoltsAt(static_cast<std::uint64_t>(first) + index);
    }
    return true;
}

StreamScopeSource::StreamScopeSource(DeviceControl& control, std::int32_t cardId, ScopeSource& others)
    : control_(control), cardId_(cardId), others_(others) {}

bool StreamScopeSource::Streamed(int input) const {
    // True from the moment Follow lists the input, before its first block has come, so that the
    // wrapped source's trace is not drawn beside the stream's.
    return std::any_of(channels_.begin(), channels_.end(),
                       [input](const Channel& channel) { return channel.input == input; });
}

// While the measurement's number, rate and channels stay the same this changes nothing. Otherwise
// the reader and all channel state are begun again, since the sample numbers of another
// measurement do not continue the old ones. Without a reader it tries again at the next call.
void StreamScopeSource::Follow(const MeasurementStatus& measurement) {
    const bool streams = measurement.running && !measurement.analogChannels.empty() && measurement.analogRate > 0.0;
    std::vector<int> inputs;
    for (const Channel& channel : channels_) inputs.push_back(channel.input);
    if (streams && reader_ != nullptr && measurement.number == measurement_ &&
        measurement.analogRate == ratePerSecond_ && measurement.analogChannels == inputs) {
        return;
    }
    for (const int input : inputs) {
        if (std::find(measurement.analogChannels.begin(), measurement.analogChannels.end(), input) ==
                measurement.analogChannels.end() ||
            !streams) {
            backToOthers_.push_back(input);
        }
    }
    channels_.clear();
    reader_.reset();
    if (!streams) return;
    // Watching from now on: the owner publishes from its next read.
    reader_ = control_.ReadStream(cardId_);
    if (reader_ == nullptr) return;
    measurement_ = measurement.number;
    ratePerSecond_ = measurement.analogRate;
    for (const int input : measurement.analogChannels) {
        Channel channel;
        channel.input = input;
        channels_.push_back(channel);
        backToOthers_.erase(std::remove(backToOthers_.begin(), backToOthers_.end(), input), backToOthers_.end());
    }
}

void StreamScopeSource::TakeBlock(const StreamedBlock& block, double now) {
    // The number is compared by its low eight bits, so measurement 258 takes blocks marked 2. An
    // empty block has no newest sample to anchor by.
    if (block.measurement != static_cast<std::uint8_t>(measurement_) || block.volts.empty()) return;
    const auto found = std::find_if(channels_.begin(), channels_.end(),
                                    [&](const Channel& channel) { return channel.input == block.channel; });
    if (found == channels_.end()) return;
    Channel& channel = *found;
    std::size_t from = 0;
    if (channel.anchored && block.firstSample != channel.nextSample) {
        if (block.firstSample > channel.nextSample) {
            channel.anchored = false;  // a gap in the sample numbers: the trace starts again here
        } else {
            // A block that repeats values already taken adds only what is new.
            from = static_cast<std::size_t>(
                std::min<std::uint64_t>(channel.nextSample - block.firstSample, block.volts.size()));
        }
    }
    if (!channel.anchored) {
        const std::uint64_t newest = block.firstSample + block.volts.size() - 1;
        // Puts the block's newest sample at now: at 1000 a second, 20 s and samples 500 to 599 the
        // offset is 19401, and sample 599 becomes point 20000. It then stays fixed while the
        // channel is anchored, so uneven arrival does not shift the trace.
        channel.pointOffset =
            static_cast<std::int64_t>(std::floor(now * ratePerSecond_)) - static_cast<std::int64_t>(newest);
        channel.anchored = true;
        channel.restart = true;
        // Values from before the gap would be numbered as if they joined the new ones.
        channel.pending.clear();
        channel.nextSample = block.firstSample;
    }
    channel.pending.insert(channel.pending.end(), block.volts.begin() + static_cast<std::ptrdiff_t>(from),
                           block.volts.end());
    channel.nextSample = block.firstSample + block.volts.size();
}

ScopeTrace StreamScopeSource::Points(Channel& channel, double windowSeconds) {
    ScopeTrace trace;
    trace.kind = ScopeTrace::Kind::Analog;
    trace.channel = channel.input;
    const auto windowSamples = static_cast<std::int64_t>(std::ceil(windowSeconds * ratePerSecond_));
    const std::int64_t bucket = BucketSamples(windowSamples);
    // A changed bucket size renumbers the points. Values handed out earlier are not kept, so the
    // new trace begins with those still pending.
    if (bucket != channel.bucketSamples) {
        channel.bucketSamples = bucket;
        channel.restart = true;
    }
    // Point number of the oldest value pending, on the scope's clock.
    std::int64_t first = static_cast<std::int64_t>(channel.nextSample) -
                         static_cast<std::int64_t>(channel.pending.size()) + channel.pointOffset;
    if (channel.restart) {
        // At most a window, from a bucket's start.
        const std::int64_t oldest = first + static_cast<std::int64_t>(channel.pending.size()) - windowSamples;
        std::int64_t start = std::max(first, oldest);
        // Rounded up, as the samples before the pending ones are gone: with first at 20003,
        // buckets of 5 and 100 pending, start is 20005 and two values are dropped.
        start = (start + bucket - 1) / bucket * bucket;
        const auto drop = static_cast<std::size_t>(
            std::min<std::int64_t>(start - first, static_cast<std::int64_t>(channel.pending.size())));
        channel.pending.erase(channel.pending.begin(), channel.pending.begin() + static_cast<std::ptrdiff_t>(drop));
        first += static_cast<std::int64_t>(drop);
        trace.restart = true;
        channel.restart = false;
    }
    // 103 pending in buckets of 5 give 100 now; the last 3 wait for their bucket to fill.
    const auto whole = static_cast<std::int64_t>(channel.pending.size()) / bucket * bucket;
    trace.secondsPerPoint = bucket == 1 ? 1.0 / ratePerSecond_ : static_cast<double>(bucket) / (2.0 * ratePerSecond_);
    trace.firstPoint = bucket == 1 ? first : first / bucket * 2;
    if (whole == 0) return trace;
    if (bucket == 1) {
        trace.values.assign(channel.pending.begin(), channel.pending.end());
    } else {
        trace.values.reserve(static_cast<std::size_t>(whole / bucket * 2));
        for (std::int64_t start = 0; start < whole; start += bucket) {
            AddBucket(
                start, bucket, [&](std::int64_t at) { return channel.pending[static_cast<std::size_t>(at)]; },
                trace.values);
        }
    }
    // nextSample stays as it is: the number of the oldest pending value is worked out from it and
    // the count left.
    channel.pending.erase(channel.pending.begin(), channel.pending.begin() + static_cast<std::ptrdiff_t>(whole));
    return trace;
}

std::vector<ScopeTrace> StreamScopeSource::Take(const CardStatus& card, double windowSeconds) {
    Follow(card.plugged ? card.measurement : MeasurementStatus());
    std::vector<ScopeTrace> traces;
    if (reader_ != nullptr) {
        blocks_.clear();
        bool lost = false;
        reader_->Take(blocks_, lost);
        if (lost) {
            // Lost blocks leave a gap, so each channel is anchored anew by its next block.
            for (Channel& channel : channels_) channel.anchored = false;
        }
        const double now = ScopeClockSeconds();
        for (const StreamedBlock& block : blocks_) TakeBlock(block, now);
        for (Channel& channel : channels_) {
            if (!channel.anchored) continue;
            ScopeTrace trace = Points(channel, windowSeconds);
            if (trace.restart || !trace.values.empty()) traces.push_back(std::move(trace));
        }
    }
    // The wrapped source is asked for streamed inputs too, so its progress runs on while their
    // traces are dropped here. An input that comes back would thus go on in mid-trace;
    // backToOthers_ forces one restart.
    for (ScopeTrace& trace : others_.Take(card, windowSeconds)) {
        if (trace.kind == ScopeTrace::Kind::Analog) {
            if (Streamed(trace.channel)) continue;
            const auto back = std::find(backToOthers_.begin(), backToOthers_.end(), trace.channel);
            if (back != backToOthers_.end()) {
                trace.restart = true;
                backToOthers_.erase(back);
            }
        }
        traces.push_back(std::move(trace));
    }
    return traces;
}

bool StreamScopeSource::LatestValues(const CardStatus& card, int input, std::size_t count, std::vector<double>& volts,
                                     double& ratePerSecond) {
    // Spectra come from the wrapped source even for an input that is streamed.
    return others_.LatestValues(card, input, count, volts, ratePerSecond);
}
