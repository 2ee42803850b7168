// Whether a stream's block continues the values of its input taken before:
// the one judgement of gaps, repeats and other measurements that the
// panel's recorder, its watch screen and its page's scope go by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_block.h"

class StreamContinuity {
public:
    enum class Step {
        Skipped,    // another measurement's block, an input not followed, or no values
        Begins,     // the input's first values since Follow or Restart
        Continues,  // on from the values taken (a block that repeats some adds the rest)
        AfterGap,   // values are missing before it: the input begins again with it
    };
    struct Verdict {
        Step step = Step::Skipped;
        std::size_t firstNew = 0;  // the block's first value not taken before
    };

    // From now on the inputs of that measurement (its number, as the card's
    // status gives it), each from its next block.
    void Follow(std::uint32_t measurement, const std::vector<int>& inputs);
    // Values were lost: every input begins again with its next block.
    void Restart();
    // The block's place in its input's values; the input then goes on after it.
    Verdict Take(const StreamBlock& block);
    // The sample that continues an input's values (0 before its first block).
    std::uint64_t NextSample(int input) const;

private:
    struct Input {
        int input = 0;
        bool begun = false;
        std::uint64_t nextSample = 0;
    };

    std::uint8_t measurement_ = 0;  // a block carries the number's low byte
    std::vector<Input> inputs_;
};
