// Where the page's scope and spectrum take their values from: computed from
// the card's signal settings as the card model delivers them to a
// measurement, and, while a measurement runs, the values its program
// receives, from the card's published stream.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "card_stream.h"
#include "device_control.h"
#include "signals.h"

// A trace's new values: points at equal steps of time, point n at
// n * secondsPerPoint on the source's clock.
struct ScopeTrace {
    enum class Kind { Analog, Counter, TtlWord } kind = Kind::Analog;
    int channel = 0;
    std::int64_t firstPoint = 0;
    double secondsPerPoint = 0.0;
    // The values do not continue the ones taken before (a new rate or step,
    // a gap): the page starts the trace afresh.
    bool restart = false;
    std::vector<double> values;
};

class ScopeSource {
public:
    virtual ~ScopeSource() = default;
    // The values that have come since the last call, of at most the last
    // window of time; none while the card is unplugged.
    virtual std::vector<ScopeTrace> Take(const CardStatus& card, double windowSeconds) = 0;
    // The latest count values of an analog input and their rate (for the
    // spectrum); false when there are none.
    virtual bool LatestValues(const CardStatus& card, int input, std::size_t count, std::vector<double>& volts,
                              double& ratePerSecond) = 0;
};

// Samples of a rate: the most a window keeps as they are; a longer one
// becomes the least and greatest value of each of kScopeBuckets buckets, so
// that no peak is lost and no trace grows without bound.
constexpr std::size_t kScopeBuckets = 1000;
// The least points a window shows, and the points per cycle of the fastest
// signal of an input: a sine is drawn as a sine, never aliased.
constexpr double kLeastPointsPerWindow = 200.0;
constexpr double kPointsPerCycle = 20.0;
// The card's highest rate.
constexpr double kHighestScopeRate = 200000.0;

// The clock of every source's points: the system's monotonic seconds, so
// that traces of different sources line up on the page.
double ScopeClockSeconds();

// The rate at which the scope samples an input whose fastest component has
// that frequency: at least kPointsPerCycle per cycle and kLeastPointsPerWindow
// per window, rounded up to 1, 2 or 5 times a power of ten.
double ScopeRate(double fastestHz, double windowSeconds);
// The rate of a spectrum's values: its span (half the rate) holds the
// fastest component, and a little above it.
double SpectrumRate(double fastestHz);
// The highest frequency of a signal: a sine's, half a recording's rate.
double FastestFrequency(const AnalogSignal& signal);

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

// The values a running measurement's program receives, for the analog
// inputs it streams, at the measurement's rate; every other trace (and the
// spectrum) from the source beside it. The stream is watched only while a
// measurement runs. A stream's sample numbers are put on the scope's clock
// when the first values come (the newest of them now), so that they line up
// with the other traces; a stretch lost to the ring (the source fell behind)
// starts the traces afresh.
class StreamScopeSource : public ScopeSource {
public:
    // control and others are used under the caller's lock (every call of
    // this source).
    StreamScopeSource(DeviceControl& control, std::int32_t cardId, ScopeSource& others);

    std::vector<ScopeTrace> Take(const CardStatus& card, double windowSeconds) override;
    bool LatestValues(const CardStatus& card, int input, std::size_t count, std::vector<double>& volts,
                      double& ratePerSecond) override;

private:
    // One streamed input: the values taken and not yet given as points.
    struct Channel {
        int input = 0;
        bool anchored = false;         // pointOffset set: the values have begun
        std::int64_t pointOffset = 0;  // a sample's point number at the rate is sample + pointOffset
        std::uint64_t nextSample = 0;  // the sample that continues the values taken
        std::int64_t bucketSamples = 0;
        bool restart = true;
        std::deque<double> pending;  // from sample nextSample - pending.size()
    };

    void Follow(const MeasurementStatus& measurement);
    void TakeBlock(const StreamedBlock& block, double now);
    ScopeTrace Points(Channel& channel, double windowSeconds);
    bool Streamed(int input) const;

    DeviceControl& control_;
    std::int32_t cardId_;
    ScopeSource& others_;
    std::unique_ptr<CardStreamReader> reader_;
    std::uint32_t measurement_ = 0;
    double ratePerSecond_ = 0.0;
    std::vector<Channel> channels_;
    std::vector<int> backToOthers_;  // inputs whose next trace from the others starts afresh
    std::vector<StreamedBlock> blocks_;
};
