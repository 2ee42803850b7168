// Where the page's scope and spectrum take their values from: computed from
// the card's signal settings as the card model delivers them to a
// measurement (signal_scope_source.h), and, while a measurement runs, the
// values its program receives, from the card's published stream
// (stream_scope_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device_control.h"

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
