/*
 * Keeps a short voltage history per card and input, in one of two ways. With a control, a reader
 * per card hands over the blocks published since the last take, and they are thinned so that the
 * histories span about one redraw. Without a control, each take adds one latest value per input.
 * Both ways share the reset at the start of Take, which must run before anything is added, so that
 * no history mixes two measurements.
 */
#include "live_traces.h"

#include <algorithm>
#include <cmath>

void LiveTraces::Add(std::vector<double>& trace, double volts) {
    trace.push_back(volts);
    // Holds a trace at 48 values: the 49th pushes the oldest out.
    if (trace.size() > kLength) trace.erase(trace.begin());
}

void LiveTraces::Take(const DeviceStatus& status) {
    for (const CardStatus& card : status.cards) {
        CardTraces& traces = cards_[card.cardId];
        const MeasurementStatus& measurement = card.measurement;
        // The measurement's number counts only with a control; without one, just a stop or another
        // process clears the traces.
        if (!measurement.running || measurement.processId != traces.owner ||
            (control_ != nullptr && measurement.number != traces.measurement)) {
            traces.inputs.clear();
            traces.reader.reset();
            traces.owner = measurement.running ? measurement.processId : 0;
            traces.measurement = measurement.number;
        }
        if (!measurement.running) continue;
        if (control_ != nullptr) {
            TakeStreamed(card, traces);
            continue;
        }
        if (measurement.waitingForTrigger || measurement.valuesDelivered == 0) continue;
        // latestVolts is indexed by the input's number, not by its place in analogChannels.
        for (const int input : measurement.analogChannels) Add(traces.inputs[input], measurement.latestVolts[input]);
    }
}

void LiveTraces::TakeStreamed(const CardStatus& card, CardTraces& traces) {
    const MeasurementStatus& measurement = card.measurement;
    if (traces.reader == nullptr) {
        // Watched from now on: the owner publishes from its next read.
        traces.reader = control_->ReadStream(card.cardId);
        traces.continuity.Follow(traces.measurement, measurement.analogChannels);
        return;
    }
    bool lost = false;
    traces.reader->Take(blocks_, lost);
    if (lost) {
        traces.inputs.clear();
        traces.continuity.Restart();
    }
    // Every stride-th sample, the same ones from block to block.
    const auto stride = static_cast<std::uint64_t>(
        std::max(1.0, std::round(measurement.analogRate * kStreamedSeconds / static_cast<double>(kLength))));
    for (const StreamBlock& block : blocks_) {
        const StreamContinuity::Verdict verdict = traces.continuity.Take(block);
        if (verdict.step == StreamContinuity::Step::Skipped) continue;
        std::vector<double>& trace = traces.inputs[block.channel];
        if (verdict.step == StreamContinuity::Step::AfterGap) trace.clear();  // the trace starts again here
        const std::uint64_t end = block.firstSample + block.volts.size();
        std::uint64_t sample = block.firstSample + verdict.firstNew;
        // Starts at the first multiple of stride that is not before the new values. At 48000
        // values per second stride is 48000 * 0.2 / 48 = 200: a block of samples 1000 to 1511
        // gives 1000, 1200 and 1400, and the next one, from 1512, goes on at 1600. Slow rates
        // round to 0 and are raised to 1, which keeps every sample.
        for (sample = (sample + stride - 1) / stride * stride; sample < end; sample += stride) {
            Add(trace, block.volts[static_cast<std::size_t>(sample - block.firstSample)]);
        }
    }
}

const std::vector<double>& LiveTraces::Of(std::int32_t cardId, int input) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::vector<double> kNone;
    const auto card = cards_.find(cardId);
    if (card == cards_.end()) return kNone;
    const auto trace = card->second.inputs.find(input);
    return trace == card->second.inputs.end() ? kNone : trace->second;
}
