// The scope's values as the page receives them, computed from a test card's
// signals: every window shows a sine as a sine (its frequency where the
// values are kept as they are, its peaks where a long window keeps each
// bucket's least and greatest value), a trace goes on where it stopped, and
// the spectrum of input 0 peaks at 48.8 Hz. While a measurement runs, the
// inputs it streams show the values its program received, at its rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "device_stream.h"
#include "panel_support.h"
#include "raw_area.h"
#include "scope_rates.h"
#include "signal_scope_source.h"
#include "spectrum.h"
#include "stream_scope_source.h"

namespace {

class SignalScope : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        control_ = DeviceControl::Attach(card_.Name(), error);
        ASSERT_NE(control_, nullptr) << error;
        ASSERT_TRUE(control_->Set("noise 0", 0, error)) << error;
    }
    CardStatus Card() const { return control_->Status().cards.at(0); }
    // Input 0's trace of the first take, or of a later one that has values.
    ScopeTrace InputTrace(SignalScopeSource& source, double window) {
        ScopeTrace found;
        Eventually([&] {
            for (ScopeTrace& trace : source.Take(Card(), window)) {
                if (trace.kind == ScopeTrace::Kind::Analog && trace.channel == 0 && !trace.values.empty()) {
                    found = std::move(trace);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    TestSharedCard card_;
    std::unique_ptr<DeviceControl> control_;
};

// Rising crossings of zero per second, over the whole trace.
double CrossingFrequency(const ScopeTrace& trace) {
    std::vector<std::size_t> rising;
    for (std::size_t at = 1; at < trace.values.size(); ++at) {
        if (trace.values[at - 1] < 0.0 && trace.values[at] >= 0.0) rising.push_back(at);
    }
    if (rising.size() < 3) return 0.0;
    return static_cast<double>(rising.size() - 1) /
           (static_cast<double>(rising.back() - rising.front()) * trace.secondsPerPoint);
}

struct WindowCase {
    double hertz;
    double windowSeconds;
};

class SineInEveryWindow : public SignalScope, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SineInEveryWindow, IsASineOfItsFrequencyOrKeepsItsPeaks) {
    const WindowCase& run = GetParam();
    std::string error;
    char setting[64];
    std::snprintf(setting, sizeof setting, "analog 0 sine %g 2.5", run.hertz);
    ASSERT_TRUE(control_->Set(setting, 0, error)) << error;
    SignalScopeSource source(*control_, 0);
    const ScopeTrace trace = InputTrace(source, run.windowSeconds);
    ASSERT_FALSE(trace.values.empty());
    EXPECT_TRUE(trace.restart) << "the first values start the trace";
    const double rate = ScopeRate(run.hertz, run.windowSeconds);
    EXPECT_LE(trace.values.size(), 2 * kScopeBuckets + 2) << "a window's points are bounded";
    EXPECT_GE(static_cast<double>(trace.values.size()) * trace.secondsPerPoint, run.windowSeconds * 0.95)
        << "the whole window at once";
    const auto [least, greatest] = std::minmax_element(trace.values.begin(), trace.values.end());
    const double cycles = run.hertz * run.windowSeconds;
    if (cycles >= 1.0) {
        EXPECT_NEAR(*greatest, 2.5, 0.05) << "the peaks are kept";
        EXPECT_NEAR(*least, -2.5, 0.05);
    }
    if (trace.secondsPerPoint == 1.0 / rate && cycles >= 3.0) {
        EXPECT_NEAR(CrossingFrequency(trace), run.hertz, run.hertz * 0.02) << "not aliased";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, SineInEveryWindow,
                         ::testing::Values(WindowCase{48.8, 0.01}, WindowCase{48.8, 0.1}, WindowCase{48.8, 1.0},
                                           WindowCase{48.8, 10.0}, WindowCase{5.0, 1.0}, WindowCase{1000.0, 0.1},
                                           WindowCase{1000.0, 10.0}, WindowCase{0.25, 10.0}));

TEST_F(SignalScope, InputZerosDefaultSineIsKeptAsItIsOverASecond) {
    SignalScopeSource source(*control_, 0);
    const ScopeTrace trace = InputTrace(source, 1.0);
    EXPECT_EQ(trace.secondsPerPoint, 1.0 / ScopeRate(48.8, 1.0));
    EXPECT_NEAR(CrossingFrequency(trace), 48.8, 0.5);
}

TEST_F(SignalScope, ATraceGoesOnWhereItStoppedAndStartsAfreshAtANewRate) {
    // The scope follows the wall clock and starts afresh after a gap of more
    // than a window: a window of 10 s keeps a busy machine's pause between
    // two takes well inside it.
    SignalScopeSource source(*control_, 0);
    const ScopeTrace first = InputTrace(source, 10.0);
    const ScopeTrace next = InputTrace(source, 10.0);
    EXPECT_FALSE(next.restart);
    EXPECT_EQ(next.firstPoint, first.firstPoint + static_cast<std::int64_t>(first.values.size()));
    // A window short enough that the scope shows each sample: a faster
    // signal is sampled faster.
    const ScopeTrace slower = InputTrace(source, 1.0);
    std::string error;
    ASSERT_TRUE(control_->Set("analog 0 sine 1000 1", 0, error)) << error;
    const ScopeTrace faster = InputTrace(source, 1.0);
    EXPECT_TRUE(faster.restart);
    EXPECT_LT(faster.secondsPerPoint, slower.secondsPerPoint);
}

TEST_F(SignalScope, ShowsTheOutputThatAnInputIsWiredTo) {
    std::string error;
    ASSERT_TRUE(control_->WriteOutput(0, 0, 3.25, error)) << error;
    SignalScopeSource source(*control_, 0);
    bool seen = false;
    ASSERT_TRUE(Eventually([&] {
        for (const ScopeTrace& trace : source.Take(Card(), 1.0)) {
            if (trace.kind == ScopeTrace::Kind::Analog && trace.channel == 15 && !trace.values.empty()) {
                seen = std::all_of(trace.values.begin(), trace.values.end(), [](double v) { return v == 3.25; });
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(seen);
}

TEST_F(SignalScope, SpectrumOfInputZeroPeaksAt48Point8Hz) {
    SignalScopeSource source(*control_, 0);
    std::vector<double> latest;
    double rate = 0.0;
    ASSERT_TRUE(source.LatestValues(Card(), 0, kSpectrumLength, latest, rate));
    ASSERT_EQ(latest.size(), kSpectrumLength);
    const std::vector<double> magnitudes = AmplitudeSpectrum(latest);
    const auto peak = std::max_element(magnitudes.begin() + 1, magnitudes.end()) - magnitudes.begin();
    const double binHz = rate / kSpectrumLength;
    EXPECT_NEAR(static_cast<double>(peak) * binHz, 48.8, binHz);
    EXPECT_GT(magnitudes[static_cast<std::size_t>(peak)], 2.0);
    EXPECT_GT(rate / 2.0, 48.8) << "its span holds the sine";
}

TEST_F(SignalScope, TakesNothingFromAnUnpluggedCard) {
    std::string error;
    ASSERT_TRUE(control_->Unplug(0, error)) << error;
    SignalScopeSource source(*control_, 0);
    EXPECT_TRUE(source.Take(Card(), 1.0).empty());
    std::vector<double> latest;
    double rate = 0.0;
    EXPECT_FALSE(source.LatestValues(Card(), 0, kSpectrumLength, latest, rate));
}

// The traces of every input but those streamed: one value each, at a rate
// no measurement has, so that a trace's source shows in it.
class OtherTraces : public ScopeSource {
public:
    static constexpr double kSecondsPerPoint = 0.5;
    std::vector<ScopeTrace> Take(const CardStatus&, double) override {
        std::vector<ScopeTrace> traces;
        for (int input = 0; input < 2; ++input) {
            ScopeTrace trace;
            trace.channel = input;
            trace.secondsPerPoint = kSecondsPerPoint;
            trace.firstPoint = next_;
            trace.values = {-7.0};
            traces.push_back(trace);
        }
        ++next_;
        return traces;
    }
    bool LatestValues(const CardStatus&, int, std::size_t, std::vector<double>&, double&) override { return false; }

private:
    std::int64_t next_ = 0;
};

// A measurement of input 0 at 1000 values a second, published by hand as an
// owner's reads publish them.
class StreamedScope : public SignalScope {
protected:
    static constexpr double kRate = 1000.0;
    CardStatus Measuring() {
        CardStatus card = Card();
        card.measurement.running = true;
        card.measurement.analogChannels = {0};
        card.measurement.analogRate = kRate;
        card.measurement.number = Record().measurement.load();
        return card;
    }
    // Samples first to first + count - 1 of input 0, each value made by valueOf.
    template <typename ValueOf>
    void Publish(std::uint64_t first, std::uint32_t count, ValueOf valueOf) {
        std::vector<double> volts;
        for (std::uint64_t sample = first; sample < first + count; ++sample) volts.push_back(valueOf(sample));
        DeviceStream(Record()).Publish(0, volts.data(), count, 1, first);
    }
    void PublishSampleNumbers(std::uint64_t first, std::uint32_t count) {
        Publish(first, count, [](std::uint64_t sample) { return static_cast<double>(sample); });
    }
    static const ScopeTrace* Input(const std::vector<ScopeTrace>& traces, int input) {
        for (const ScopeTrace& trace : traces) {
            if (trace.kind == ScopeTrace::Kind::Analog && trace.channel == input) return &trace;
        }
        return nullptr;
    }
    static std::vector<double> Numbers(std::uint64_t first, std::size_t count) {
        std::vector<double> numbers;
        for (std::size_t at = 0; at < count; ++at) numbers.push_back(static_cast<double>(first + at));
        return numbers;
    }

    // Card 0's stream in its record, where the owner publishes.
    AreaStream& Record() {
        if (area_ == nullptr) area_ = std::make_unique<RawArea>(card_.Name());
        return (*area_)->cards[0].stream;
    }

    OtherTraces others_;
    std::unique_ptr<RawArea> area_;
};

TEST_F(StreamedScope, AStreamedInputShowsTheValuesReceivedAtTheMeasurementsRateAndTheOthersTheirOwn) {
    StreamScopeSource source(*control_, 0, others_);
    EXPECT_EQ(Input(source.Take(Measuring(), 1.0), 0), nullptr) << "nothing streamed yet, and not the others' values";
    EXPECT_TRUE(DeviceStream(Record()).Watched()) << "it watches while a measurement runs";
    PublishSampleNumbers(500, 100);
    const std::vector<ScopeTrace> first = source.Take(Measuring(), 1.0);
    ASSERT_NE(Input(first, 0), nullptr);
    const ScopeTrace streamed = *Input(first, 0);
    EXPECT_TRUE(streamed.restart);
    EXPECT_EQ(streamed.secondsPerPoint, 1.0 / kRate);
    EXPECT_EQ(streamed.values, Numbers(500, 100));
    EXPECT_NEAR(static_cast<double>(streamed.firstPoint + 99) / kRate, ScopeClockSeconds(), 0.5)
        << "the newest value on the scope's clock, now";
    ASSERT_NE(Input(first, 1), nullptr);
    EXPECT_EQ(Input(first, 1)->secondsPerPoint, OtherTraces::kSecondsPerPoint);

    // The next read goes on where the first ended; one that repeats values adds the new ones only.
    PublishSampleNumbers(600, 50);
    PublishSampleNumbers(630, 40);
    const std::vector<ScopeTrace> next = source.Take(Measuring(), 1.0);
    ASSERT_NE(Input(next, 0), nullptr);
    EXPECT_FALSE(Input(next, 0)->restart);
    EXPECT_EQ(Input(next, 0)->firstPoint, streamed.firstPoint + 100);
    EXPECT_EQ(Input(next, 0)->values, Numbers(600, 70));
}

TEST_F(StreamedScope, AGapOrAStretchLostToTheRingStartsTheTraceAfresh) {
    StreamScopeSource source(*control_, 0, others_);
    source.Take(Measuring(), 1.0);
    PublishSampleNumbers(0, 100);
    source.Take(Measuring(), 1.0);
    PublishSampleNumbers(150, 10);  // the owner's reads skipped 50 values
    const std::vector<ScopeTrace> afterGap = source.Take(Measuring(), 1.0);
    ASSERT_NE(Input(afterGap, 0), nullptr);
    EXPECT_TRUE(Input(afterGap, 0)->restart);
    EXPECT_EQ(Input(afterGap, 0)->values, Numbers(150, 10));

    // More than the ring holds between two takes: the source fell behind.
    const std::uint64_t ringValues = 2 * kAreaStreamWords;
    std::uint64_t newestRead = 0;
    for (std::uint64_t first = 160; first < 160 + 2 * ringValues; first += 1000) {
        PublishSampleNumbers(first, 1000);
        newestRead = first;
    }
    const std::vector<ScopeTrace> afterLoss = source.Take(Measuring(), 1.0);
    ASSERT_NE(Input(afterLoss, 0), nullptr);
    EXPECT_TRUE(Input(afterLoss, 0)->restart);
    EXPECT_EQ(Input(afterLoss, 0)->values, Numbers(newestRead, 1000)) << "the newest window's values";
}

TEST_F(StreamedScope, ALongWindowKeepsEachBucketsLeastAndGreatestValue) {
    StreamScopeSource source(*control_, 0, others_);
    source.Take(Measuring(), 10.0);
    // A square wave of 20 samples a cycle: 10 high, 10 low.
    const auto square = [](std::uint64_t sample) { return sample / 10 % 2 == 0 ? 2.0 : -2.0; };
    Publish(0, 4000, square);
    const std::vector<ScopeTrace> traces = source.Take(Measuring(), 10.0);
    ASSERT_NE(Input(traces, 0), nullptr);
    const ScopeTrace& trace = *Input(traces, 0);
    // 10 s at 1000/s are 10 samples a bucket, each two points.
    EXPECT_EQ(trace.secondsPerPoint, 10.0 / (2.0 * kRate));
    EXPECT_EQ(trace.firstPoint % 2, 0);
    ASSERT_GE(trace.values.size(), 2u * 399);
    const auto [least, greatest] = std::minmax_element(trace.values.begin(), trace.values.end());
    EXPECT_EQ(*least, -2.0);
    EXPECT_EQ(*greatest, 2.0);
    EXPECT_LE(trace.values.size(), 2u * 400);
}

TEST_F(StreamedScope, WhenTheMeasurementEndsItsInputsComeFromTheOtherSourceAgain) {
    StreamScopeSource source(*control_, 0, others_);
    source.Take(Measuring(), 1.0);
    PublishSampleNumbers(0, 100);
    ASSERT_NE(Input(source.Take(Measuring(), 1.0), 0), nullptr);
    const std::vector<ScopeTrace> after = source.Take(Card(), 1.0);
    ASSERT_NE(Input(after, 0), nullptr);
    EXPECT_EQ(Input(after, 0)->secondsPerPoint, OtherTraces::kSecondsPerPoint);
    EXPECT_TRUE(Input(after, 0)->restart) << "the trace starts afresh";
    EXPECT_FALSE(Input(after, 1)->restart) << "an input never streamed goes on";
    const std::vector<ScopeTrace> later = source.Take(Card(), 1.0);
    EXPECT_FALSE(Input(later, 0)->restart);
}

}  // namespace
