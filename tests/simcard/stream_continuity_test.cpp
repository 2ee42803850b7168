// The one judgement of a stream's continuity that the panel's recorder, watch
// screen and scope go by: each block of a followed input begins it, continues
// it (a repeat adding only what is new), or comes after a gap; another
// measurement's blocks, inputs not followed and empty blocks change nothing.
#include "stream_continuity.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Plays short scripts of events into a StreamContinuity and compares its judgements with a table.
// The helpers Block, FollowMeasurement and Lost build the events, Text turns each verdict into
// words, and the test joins these into one string per case. The sample expected next on input 0 is
// compared too, which shows whether skipped or repeated blocks moved the position. A new case
// needs just a row in kCases.
constexpr std::uint32_t kMeasurement = 7;

// A step of a case: a block (channel, its measurement's low byte, first
// sample, values), or the panel following another measurement, or values lost.
struct Event {
    enum class What { Block, Follow, Restart } what = What::Block;
    int channel = 0;
    // Wider than the one byte a StreamBlock carries, so that a case can follow a number above 255.
    std::uint32_t measurement = kMeasurement;
    std::uint64_t firstSample = 0;
    std::size_t values = 0;
};

Event Block(int channel, std::uint64_t firstSample, std::size_t values, std::uint32_t measurement = kMeasurement) {
    return {Event::What::Block, channel, measurement, firstSample, values};
}
Event FollowMeasurement(std::uint32_t measurement) { return {Event::What::Follow, 0, measurement, 0, 0}; }
// The remaining fields keep their defaults; a restart uses none of them.
Event Lost() { return {Event::What::Restart}; }

struct ContinuityCase {
    const char* name;
    std::vector<Event> events;
    const char* verdicts;  // of the blocks, in order
    // One past the last sample taken on input 0, after all events: a last block of 2 values at
    // sample 14 gives 16.
    std::uint64_t nextOfInput0;
};

// firstNew is an index into the block, not a sample number. With samples 0 to 3 taken, a block of
// 4 at sample 2 repeats two values and reads "continues from 2".
std::string Text(const StreamContinuity::Verdict& verdict) {
    switch (verdict.step) {
        case StreamContinuity::Step::Skipped: return "skipped";
        case StreamContinuity::Step::Begins: return "begins";
        case StreamContinuity::Step::AfterGap: return "after a gap";
        case StreamContinuity::Step::Continues:
            return verdict.firstNew == 0 ? "continues" : "continues from " + std::to_string(verdict.firstNew);
    }
    // Reached just for a step not listed above; the text matches no expectation, so the case
    // fails.
    return "?";
}

// Where a block holds nothing new, firstNew equals its size: after samples 0 to 7, the 3 values at
// sample 2 give "continues from 3" and the next sample stays 8. When the measurement changes, the
// old one's block at 504 would follow on perfectly, yet it is skipped. The number 256 + 9 = 265
// has the low byte 9, so blocks marked 9 belong to it.
const ContinuityCase kCases[] = {
    {"continuous", {Block(0, 0, 4), Block(0, 4, 4), Block(0, 8, 1)}, "begins; continues; continues", 9},
    {"a gap", {Block(0, 0, 4), Block(0, 10, 4), Block(0, 14, 2)}, "begins; after a gap; continues", 16},
    {"a gap of one sample", {Block(0, 0, 4), Block(0, 5, 4)}, "begins; after a gap", 9},
    {"an overlap adds the new values", {Block(0, 0, 4), Block(0, 2, 4)}, "begins; continues from 2", 6},
    {"a block of values taken before leaves the input where it was",
     {Block(0, 0, 8), Block(0, 2, 3), Block(0, 8, 2)},
     "begins; continues from 3; continues",
     10},
    {"a repeat from the first sample", {Block(0, 100, 4), Block(0, 100, 6)}, "begins; continues from 4", 106},
    {"the inputs apart",
     {Block(0, 0, 4), Block(2, 50, 4), Block(0, 4, 4), Block(2, 60, 4)},
     "begins; begins; continues; after a gap",
     8},
    {"another measurement's blocks change nothing",
     {Block(0, 0, 4), Block(0, 0, 4, 8), Block(0, 900, 4, 8), Block(0, 4, 4)},
     "begins; skipped; skipped; continues",
     8},
    {"a new measurement begins afresh at its own samples",
     {Block(0, 500, 4), FollowMeasurement(8), Block(0, 504, 4), Block(0, 0, 4, 8), Block(0, 4, 4, 8)},
     "begins; skipped; begins; continues",
     8},
    {"a measurement's number goes by its low byte", {FollowMeasurement(256 + 9), Block(0, 3, 2, 9)}, "begins", 5},
    {"inputs not followed and empty blocks",
     {Block(1, 0, 4), Block(0, 0, 0), Block(0, 0, 4)},
     "skipped; skipped; begins",
     4},
    {"values lost: the inputs begin again, never a gap",
     {Block(0, 0, 4), Lost(), Block(0, 100, 4), Block(0, 104, 4)},
     "begins; begins; continues",
     108},
};

TEST(StreamContinuityTable, EachBlockBeginsContinuesOrComesAfterAGap) {
    for (const ContinuityCase& testCase : kCases) {
        // Made anew for each case, so no position carries over from one row to the next. Inputs 0
        // and 2 are followed, which leaves input 1 for the case of an input that is not.
        StreamContinuity continuity;
        continuity.Follow(kMeasurement, {0, 2});
        std::string verdicts;
        for (const Event& event : testCase.events) {
            if (event.what == Event::What::Follow) {
                continuity.Follow(event.measurement, {0, 2});
                // Follow and restart events add no text, so the verdict string has one entry per
                // block.
                continue;
            }
            if (event.what == Event::What::Restart) {
                continuity.Restart();
                continue;
            }
            StreamBlock block;
            block.channel = event.channel;
            // The cast keeps the low byte, just what a block can tell of its measurement.
            block.measurement = static_cast<std::uint8_t>(event.measurement);
            block.firstSample = event.firstSample;
            // Only the number of values matters to the expected verdicts; 1.0 is a filler.
            block.volts.assign(event.values, 1.0);
            if (!verdicts.empty()) verdicts += "; ";
            verdicts += Text(continuity.Take(block));
        }
        EXPECT_EQ(verdicts, testCase.verdicts) << testCase.name;
        // Checked even when the verdicts differ, and not fatal, so one run shows every failing row
        // by its name.
        EXPECT_EQ(continuity.NextSample(0), testCase.nextOfInput0) << testCase.name;
    }
}

}  // namespace
