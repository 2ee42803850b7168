// The page's scope from the values a running measurement's program receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "card_stream.h"
#include "device_control.h"
#include "scope_source.h"
#include "stream_continuity.h"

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
        std::int64_t bucketSamples = 0;
        bool restart = true;
        std::deque<double> pending;  // up to the sample before the one that continues the input
    };

    void Follow(const MeasurementStatus& measurement);
    void TakeBlock(const StreamBlock& block, double now);
    ScopeTrace Points(Channel& channel, double windowSeconds);
    bool Streamed(int input) const;

    DeviceControl& control_;
    std::int32_t cardId_;
    ScopeSource& others_;
    std::unique_ptr<CardStreamReader> reader_;
    std::uint32_t measurement_ = 0;
    double ratePerSecond_ = 0.0;
    std::vector<Channel> channels_;
    StreamContinuity continuity_;
    std::vector<int> backToOthers_;  // inputs whose next trace from the others starts afresh
    std::vector<StreamBlock> blocks_;
};
