// The control layer's reader of a card's stream, as a recording or a page
// that runs for hours takes from it: every block comes once, in order, and
// the vector it takes into holds the newest take's blocks alone, in no more
// room than the largest take needs, however many takes there were.
#include "card_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_stream.h"

namespace {

constexpr std::int64_t kDayMicroseconds = 86400LL * 1000000;
constexpr std::uint32_t kValuesPerRead = 16;
const std::vector<int> kChannels = {0, 3};

// A value tells its channel and sample, exactly as a float.
double Value(int channel, std::uint64_t sample) { return channel * 1000000.0 + static_cast<double>(sample); }

class CardStream : public ::testing::Test {
protected:
    CardStream() {
        // Publication on for the whole test, whatever the system's clock does.
        DeviceStream(*record_).Watch(kDayMicroseconds);
    }

    // One pass of reads: kValuesPerRead values of each channel, as the
    // owner's reads deliver them, each channel's samples on from its last.
    void PublishPass() {
        for (std::size_t index = 0; index < kChannels.size(); ++index) {
            std::vector<double> volts(kValuesPerRead);
            for (std::uint32_t at = 0; at < kValuesPerRead; ++at)
                volts[at] = Value(kChannels[index], next_[index] + at);
            DeviceStream(*record_).Publish(kChannels[index], volts.data(), kValuesPerRead, 1, next_[index]);
            next_[index] += kValuesPerRead;
        }
    }

    std::unique_ptr<AreaStream> record_ = std::make_unique<AreaStream>();
    std::vector<std::uint64_t> next_ = std::vector<std::uint64_t>(kChannels.size(), 0);
};

TEST_F(CardStream, ALongReaderTakesEachBlockOnceInOrderAndHoldsOnlyTheNewest) {
    CardStreamReader reader(*record_);
    std::vector<StreamBlock> blocks;
    std::vector<std::uint64_t> expected(kChannels.size(), 0);
    constexpr int kTakes = 3000;
    constexpr int kMostPasses = 3;
    std::size_t room = 0;  // the capacity once a take of the most passes was taken
    for (int take = 0; take < kTakes; ++take) {
        const int passes = 1 + take % kMostPasses;
        for (int pass = 0; pass < passes; ++pass) PublishPass();
        bool lost = false;
        reader.Take(blocks, lost);
        ASSERT_FALSE(lost) << "take " << take;
        ASSERT_EQ(blocks.size(), static_cast<std::size_t>(passes) * kChannels.size())
            << "take " << take << ": the blocks of this take alone";
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            const StreamBlock& block = blocks[index];
            const std::size_t channel = index % kChannels.size();
            ASSERT_EQ(block.channel, kChannels[channel]) << "take " << take << ", block " << index;
            ASSERT_EQ(block.firstSample, expected[channel])
                << "take " << take << ", block " << index << ": each block once, in order";
            ASSERT_EQ(block.volts.size(), kValuesPerRead) << "take " << take << ", block " << index;
            for (std::uint32_t at = 0; at < kValuesPerRead; ++at) {
                ASSERT_EQ(block.volts[at], Value(block.channel, block.firstSample + at))
                    << "take " << take << ", block " << index << ", value " << at;
            }
            expected[channel] += kValuesPerRead;
        }
        if (take + 1 == kMostPasses) room = blocks.capacity();
        if (take >= kMostPasses) {
            ASSERT_LE(blocks.capacity(), room) << "take " << take << ": the room grew with the number of takes";
        }
    }
    EXPECT_EQ(expected, next_) << "every value published was taken";
}

TEST_F(CardStream, ATakeWithNothingNewLeavesNothingOfTheLastOne) {
    CardStreamReader reader(*record_);
    std::vector<StreamBlock> blocks;
    bool lost = false;
    PublishPass();
    reader.Take(blocks, lost);
    ASSERT_EQ(blocks.size(), kChannels.size());
    for (int take = 0; take < 3; ++take) {
        reader.Take(blocks, lost);
        EXPECT_TRUE(blocks.empty()) << "take " << take << " after the last publication: " << blocks.size()
                                    << " blocks handed out again";
    }
    EXPECT_FALSE(lost);
}

}  // namespace
