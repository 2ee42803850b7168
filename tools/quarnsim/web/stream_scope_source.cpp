/*
 * Turns stream blocks into traces and fills in the rest from the other source. In Take, Follow
 * first matches the reader and channels to the measurement; TakeBlock then appends each block's
 * new values to its channel's pending, and Points makes points of them. continuity_ judges whether
 * a block goes on from the one before and holds each input's next sample number. Points counts
 * back from that number by pending's length, so the two must advance together. Both sources read
 * the same scope clock, which lets their traces share a time axis.
 */
#include "stream_scope_source.h"

#include <algorithm>
#include <cmath>

#include "scope_rates.h"

StreamScopeSource::StreamScopeSource(DeviceControl& control, std::int32_t cardId, ScopeSource& others)
    : control_(control), cardId_(cardId), others_(others) {}

bool StreamScopeSource::Streamed(int input) const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [input](const Channel& channel) { return channel.input == input; });
}

void StreamScopeSource::Follow(const MeasurementStatus& measurement) {
    const bool streams = measurement.running && !measurement.analogChannels.empty() && measurement.analogRate > 0.0;
    std::vector<int> inputs;
    for (const Channel& channel : channels_) inputs.push_back(channel.input);
    // The same measurement, rate and inputs in the same order keep the reader and the pending
    // values. After a ReadStream that gave nothing, reader_ is null, so the next call tries again.
    if (streams && reader_ != nullptr && measurement.number == measurement_ &&
        measurement.analogRate == ratePerSecond_ && measurement.analogChannels == inputs) {
        return;
    }
    // Notes the inputs that were streamed and no longer will be. others_ went on advancing their
    // traces while Take discarded them, so the next one given has to be marked as a restart.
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
    continuity_.Follow(measurement.number, measurement.analogChannels);
    for (const int input : measurement.analogChannels) {
        Channel channel;
        channel.input = input;
        channels_.push_back(channel);
        backToOthers_.erase(std::remove(backToOthers_.begin(), backToOthers_.end(), input), backToOthers_.end());
    }
}

void StreamScopeSource::TakeBlock(const StreamBlock& block, double now) {
    const StreamContinuity::Verdict verdict = continuity_.Take(block);
    if (verdict.step == StreamContinuity::Step::Skipped) return;
    // The inputs followed are the channels'.
    Channel& channel = *std::find_if(channels_.begin(), channels_.end(),
                                     [&](const Channel& each) { return each.input == block.channel; });
    if (verdict.step != StreamContinuity::Step::Continues) {
        // The first values, or a gap in the sample numbers: the trace starts again here.
        const std::uint64_t newest = block.firstSample + block.volts.size() - 1;
        // Puts the block's newest sample at the present point. At 1000 values a second and now =
        // 12.5, a block of 200 from sample 300 ends at 499, so the offset is 12500 - 499 = 12001.
        channel.pointOffset =
            static_cast<std::int64_t>(std::floor(now * ratePerSecond_)) - static_cast<std::int64_t>(newest);
        channel.anchored = true;
        channel.restart = true;
        // Points treats pending as one unbroken run, so values from before the gap cannot stay.
        channel.pending.clear();
    }
    channel.pending.insert(channel.pending.end(), block.volts.begin() + static_cast<std::ptrdiff_t>(verdict.firstNew),
                           block.volts.end());
}

ScopeTrace StreamScopeSource::Points(Channel& channel, double windowSeconds) {
    ScopeTrace trace;
    trace.kind = ScopeTrace::Kind::Analog;
    trace.channel = channel.input;
    const auto windowSamples = static_cast<std::int64_t>(std::ceil(windowSeconds * ratePerSecond_));
    const std::int64_t bucket = BucketSamples(windowSamples);
    // Point numbers depend on the bucket size, so a window that changes it cannot continue the old
    // numbering.
    if (bucket != channel.bucketSamples) {
        channel.bucketSamples = bucket;
        channel.restart = true;
    }
    // Point number of the oldest value pending, on the scope's clock.
    std::int64_t first = static_cast<std::int64_t>(continuity_.NextSample(channel.input)) -
                         static_cast<std::int64_t>(channel.pending.size()) + channel.pointOffset;
    if (channel.restart) {
        // At most a window, from a bucket's start.
        const std::int64_t oldest = first + static_cast<std::int64_t>(channel.pending.size()) - windowSamples;
        // Rounded up, since values before first are not there to fill a bucket. With first 12001,
        // 200 pending, windowSamples 100 and bucket 4, oldest is 12101 and start 12104: 103 values
        // are dropped, 97 stay.
        std::int64_t start = std::max(first, oldest);
        start = (start + bucket - 1) / bucket * bucket;
        const auto drop = static_cast<std::size_t>(
            std::min<std::int64_t>(start - first, static_cast<std::int64_t>(channel.pending.size())));
        channel.pending.erase(channel.pending.begin(), channel.pending.begin() + static_cast<std::ptrdiff_t>(drop));
        first += static_cast<std::int64_t>(drop);
        trace.restart = true;
        channel.restart = false;
    }
    // Of 97 values in buckets of 4, 96 become 48 points and one waits in pending for the next
    // call.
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
    channel.pending.erase(channel.pending.begin(), channel.pending.begin() + static_cast<std::ptrdiff_t>(whole));
    return trace;
}

std::vector<ScopeTrace> StreamScopeSource::Take(const CardStatus& card, double windowSeconds) {
    Follow(card.plugged ? card.measurement : MeasurementStatus());
    std::vector<ScopeTrace> traces;
    if (reader_ != nullptr) {
        bool lost = false;
        reader_->Take(blocks_, lost);
        // Channels without an anchor give no points until TakeBlock sets a new offset. This comes
        // before the blocks are taken, or it would undo the offsets they set.
        if (lost) {
            for (Channel& channel : channels_) channel.anchored = false;
            continuity_.Restart();
        }
        const double now = ScopeClockSeconds();
        for (const StreamBlock& block : blocks_) TakeBlock(block, now);
        for (Channel& channel : channels_) {
            if (!channel.anchored) continue;
            ScopeTrace trace = Points(channel, windowSeconds);
            if (trace.restart || !trace.values.empty()) traces.push_back(std::move(trace));
        }
    }
    for (ScopeTrace& trace : others_.Take(card, windowSeconds)) {
        if (trace.kind == ScopeTrace::Kind::Analog) {
            if (Streamed(trace.channel)) continue;
            // The note stays until a trace of the input really arrives, since others_ may have
            // none for it in this call.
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
    // Leaves the reader alone, so a call between two Takes uses up no stream blocks.
    return others_.LatestValues(card, input, count, volts, ratePerSecond);
}
