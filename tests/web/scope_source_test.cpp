// The scope's values as the page receives them, computed from a test card's
// signals: every window shows a sine as a sine (its frequency where the
// values are kept as they are, its peaks where a long window keeps each
// bucket's least and greatest value), a trace goes on where it stopped, and
// the spectrum of input 0 peaks at 48.8 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "panel_support.h"
#include "scope_source.h"
#include "spectrum.h"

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
    SignalScopeSource source(*control_, 0);
    const ScopeTrace first = InputTrace(source, 1.0);
    const ScopeTrace next = InputTrace(source, 1.0);
    EXPECT_FALSE(next.restart);
    EXPECT_EQ(next.firstPoint, first.firstPoint + static_cast<std::int64_t>(first.values.size()));
    std::string error;
    ASSERT_TRUE(control_->Set("analog 0 sine 1000 1", 0, error)) << error;
    const ScopeTrace faster = InputTrace(source, 1.0);
    EXPECT_TRUE(faster.restart);
    EXPECT_LT(faster.secondsPerPoint, first.secondsPerPoint);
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

}  // namespace
