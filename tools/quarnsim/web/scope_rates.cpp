#include "scope_rates.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "card_numbers.h"

namespace {

// The smallest of 1, 2 and 5 times a power of ten that is at least the value.
double RoundedUpTo125(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value * (1.0 - 1e-12)) return step * power;
    }
    return 10.0 * power;
}

// A spectrum shows at least this span of frequencies (half its rate).
constexpr double kLeastSpectrumRate = 10.0;
constexpr double kSpectrumRatePerFastestHz = 4.0;

}  // namespace

std::int64_t BucketSamples(std::int64_t windowSamples) {
    const auto buckets = static_cast<std::int64_t>(kScopeBuckets);
    return windowSamples > 2 * buckets ? (windowSamples + buckets - 1) / buckets : 1;
}

double ScopeClockSeconds() {
    // The system's monotonic clock, so that a window opened at once shows
    // the signals' past as well.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ScopeRate(double fastestHz, double windowSeconds) {
    const double needed = std::max(kPointsPerCycle * fastestHz, kLeastPointsPerWindow / windowSeconds);
    return std::min(RoundedUpTo125(needed), kHighestRatePerSecond);
}

double SpectrumRate(double fastestHz) {
    return std::min(RoundedUpTo125(std::max(kSpectrumRatePerFastestHz * fastestHz, kLeastSpectrumRate)),
                    kHighestRatePerSecond);
}

double FastestFrequency(const AnalogSignal& signal) {
    switch (signal.kind) {
        case AnalogSignalKind::Sine: return signal.frequencyHz;
        case AnalogSignalKind::Recording: return signal.recording ? signal.recording->ratePerSecond / 2.0 : 0.0;
        default: return 0.0;
    }
}
