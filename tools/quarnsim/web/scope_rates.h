// The scope's clock, the rates at which it samples, and its buckets: what
// every source of the page's traces goes by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signals.h"

// Samples of a rate: the most a window keeps as they are; a longer one
// becomes the least and greatest value of each of kScopeBuckets buckets, so
// that no peak is lost and no trace grows without bound.
constexpr std::size_t kScopeBuckets = 1000;
// The least points a window shows, and the points per cycle of the fastest
// signal of an input: a sine is drawn as a sine, never aliased.
constexpr double kLeastPointsPerWindow = 200.0;
constexpr double kPointsPerCycle = 20.0;

// The clock of every source's points: the system's monotonic seconds, so
// that traces of different sources line up on the page.
double ScopeClockSeconds();

// The rate at which the scope samples an input whose fastest component has
// that frequency: at least kPointsPerCycle per cycle and kLeastPointsPerWindow
// per window, rounded up to 1, 2 or 5 times a power of ten, and at most the
// card's highest rate.
double ScopeRate(double fastestHz, double windowSeconds);
// The rate of a spectrum's values: its span (half the rate) holds the
// fastest component, and a little above it.
double SpectrumRate(double fastestHz);
// The highest frequency of a signal: a sine's, half a recording's rate.
double FastestFrequency(const AnalogSignal& signal);

// The samples of each point pair of a window: 1 (every sample a point) while
// the window holds at most two points per bucket, otherwise enough for
// kScopeBuckets buckets.
std::int64_t BucketSamples(std::int64_t windowSamples);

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
    values.push_back(leastAt <= greatestAt ? least : greatest);
    values.push_back(leastAt <= greatestAt ? greatest : least);
}
