/*
 * Judges each block by its sample numbers against the next one expected of its input. Follow sets
 * the measurement and the inputs, Take compares a block and moves its input on, and Restart
 * forgets the positions but keeps the inputs.
 */
#include "stream_continuity.h"

#include <algorithm>

void StreamContinuity::Follow(std::uint32_t measurement, const std::vector<int>& inputs) {
    // Cut to the low byte to match what blocks carry: measurement 300 is compared as 44.
    measurement_ = static_cast<std::uint8_t>(measurement);
    inputs_.clear();
    for (const int input : inputs) inputs_.push_back(Input{input, false, 0});
}

void StreamContinuity::Restart() {
    for (Input& input : inputs_) input = Input{input.input, false, 0};
}

StreamContinuity::Verdict StreamContinuity::Take(const StreamBlock& block) {
    const auto found =
        std::find_if(inputs_.begin(), inputs_.end(), [&](const Input& input) { return input.input == block.channel; });
    if (block.measurement != measurement_ || found == inputs_.end() || block.volts.empty()) return {};
    Input& input = *found;
    const std::uint64_t end = block.firstSample + block.volts.size();
    Verdict verdict;
    if (!input.begun) {
        verdict.step = Step::Begins;
    } else if (block.firstSample > input.nextSample) {
        verdict.step = Step::AfterGap;
    } else {
        verdict.step = Step::Continues;
        // With sample 100 next, a block of 50 from 80 gives firstNew 20. A block of 10 from 80
        // gives 10, its size: nothing new.
        verdict.firstNew = static_cast<std::size_t>(std::min<std::uint64_t>(input.nextSample, end) - block.firstSample);
    }
    input.begun = true;
    // A block wholly of values taken before leaves the input where it was.
    input.nextSample = verdict.step == Step::Continues ? std::max(input.nextSample, end) : end;
    return verdict;
}

std::uint64_t StreamContinuity::NextSample(int input) const {
    const auto found =
        std::find_if(inputs_.begin(), inputs_.end(), [&](const Input& each) { return each.input == input; });
    return found == inputs_.end() ? 0 : found->nextSample;
}
