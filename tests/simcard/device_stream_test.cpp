// The published stream: the owner copies what its reads deliver only while
// a watcher's lease runs, a reader takes every block in order with its
// channel, measurement and sample numbers, and a reader that fell behind
// says so and goes on with the newest whole blocks.
#include "device_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "card_bench.h"
#include "device_card.h"
#include "error_codes.h"
#include "process_identity.h"

namespace {

// One card's stream record in memory of the test's own.
class Stream : public ::testing::Test {
protected:
    AreaStream& Record() { return area_->cards[0].stream; }
    std::vector<StreamBlock> Take(StreamReader& reader, bool& lost) {
        std::vector<StreamBlock> blocks;
        reader.Take(blocks, lost);
        return blocks;
    }

    std::unique_ptr<DeviceArea> area_{new DeviceArea()};
};

TEST_F(Stream, NothingIsPublishedWhileNobodyWatches) {
    const std::vector<double> volts(100, 1.5);
    DeviceStream(Record()).Publish(0, volts.data(), 100, 1, 0);
    EXPECT_EQ(Record().published.load(), 0u);
    EXPECT_FALSE(DeviceStream(Record()).Watched());
}

TEST_F(Stream, AReaderTakesEveryBlockInOrderWithItsChannelAndSampleNumbers) {
    StreamReader reader(Record());
    EXPECT_TRUE(DeviceStream(Record()).Watched());
    const std::vector<double> first = {0.5, -1.25, 3.0};
    // Scans of three channels: every third value is the channel's.
    const std::vector<double> scans = {1.0, 7.0, 7.0, 2.0, 7.0, 7.0, 3.0, 7.0, 7.0, 4.0};
    DeviceStream(Record()).Publish(2, first.data(), 3, 1, 100);
    DeviceStream(Record()).Publish(5, scans.data(), 4, 3, 7);
    DeviceStream(Record()).Publish(6, scans.data(), 0, 1, 9);  // a read of nothing publishes nothing

    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    EXPECT_FALSE(lost);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].channel, 2);
    EXPECT_EQ(blocks[0].firstSample, 100u);
    EXPECT_EQ(blocks[0].volts, first);
    EXPECT_EQ(blocks[1].channel, 5);
    EXPECT_EQ(blocks[1].firstSample, 7u);
    EXPECT_EQ(blocks[1].volts, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_TRUE(Take(reader, lost).empty()) << "each block once";
}

TEST_F(Stream, VoltsArePublishedAsFloats) {
    StreamReader reader(Record());
    const std::vector<double> volts = {0.1, 9.87654321};
    DeviceStream(Record()).Publish(0, volts.data(), 2, 1, 0);
    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].volts, (std::vector<double>{0.1f, 9.87654321f}));
}

TEST_F(Stream, AWatcherWhoseLeaseRanOutStopsThePublication) {
    StreamReader reader(Record());
    // The watcher was killed: its lease ended a while ago.
    Record().watchedUntil.store(SystemMonotonicMicroseconds() - 1);
    const std::vector<double> volts(10, 2.0);
    DeviceStream(Record()).Publish(0, volts.data(), 10, 1, 0);
    EXPECT_EQ(Record().published.load(), 0u);
    EXPECT_EQ(Record().watchedUntil.load(), 0) << "off: the next reads take one load";
}

TEST_F(Stream, TheLongestLeaseHolds) {
    DeviceStream stream(Record());
    stream.Watch(60000000);
    const std::int64_t longer = Record().watchedUntil.load();
    stream.Watch(1000);
    EXPECT_EQ(Record().watchedUntil.load(), longer);
}

TEST_F(Stream, AReaderThatFellBehindSaysSoAndGoesOnWithTheNewestBlocks) {
    StreamReader reader(Record());
    std::vector<double> volts(1000);
    // Three rings' worth of blocks of 1000 values (500 words each).
    const int blockCount = 3 * static_cast<int>(kAreaStreamWords) / 500;
    for (int block = 0; block < blockCount; ++block) {
        for (std::size_t index = 0; index < volts.size(); ++index) volts[index] = static_cast<double>(block);
        DeviceStream(Record()).Publish(0, volts.data(), 1000, 1, static_cast<std::uint64_t>(block) * 1000);
    }
    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    EXPECT_TRUE(lost);
    ASSERT_GE(blocks.size(), 10u) << "most of a ring";
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const int number = blockCount - static_cast<int>(blocks.size()) + static_cast<int>(index);
        EXPECT_EQ(blocks[index].firstSample, static_cast<std::uint64_t>(number) * 1000) << "whole, newest last";
        EXPECT_EQ(blocks[index].volts, std::vector<double>(1000, number));
    }

    lost = false;
    DeviceStream(Record()).Publish(1, volts.data(), 4, 1, 5);
    const std::vector<StreamBlock> next = Take(reader, lost);
    EXPECT_FALSE(lost) << "in step again";
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].channel, 1);
}

TEST_F(Stream, AReadLargerThanTheRingPublishesItsNewestValues) {
    StreamReader reader(Record());
    std::vector<double> volts(3 * kAreaStreamWords);
    for (std::size_t index = 0; index < volts.size(); ++index) volts[index] = static_cast<double>(index);
    DeviceStream(Record()).Publish(0, volts.data(), static_cast<std::uint32_t>(volts.size()), 1, 0);
    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(lost) << "the gap shows in the sample numbers";
    EXPECT_EQ(blocks[0].firstSample + blocks[0].volts.size(), volts.size());
    EXPECT_EQ(blocks[0].volts.front(), static_cast<double>(blocks[0].firstSample));
    EXPECT_EQ(blocks[0].volts.back(), static_cast<double>(volts.size() - 1));
}

// The card model publishes what its reads deliver, marked with the
// measurement that the panel's picture numbers.
TEST(StreamOfTheCard, HoldsTheValuesTheReadsDeliveredInBothModes) {
    for (const bool streaming : {false, true}) {
        CardOnTheBench bench("noise 0\nanalog 0 index\nanalog 1 constant -2.5\n");
        AreaStream& record = bench.Get().Device().StreamRecord();
        StreamReader reader(record);
        bench.Start({1, 0}, 1000.0, 0, streaming);
        const std::uint8_t measurement = static_cast<std::uint8_t>(bench.Get().Device().Measurement().number);
        bench.Advance(50000);
        std::vector<std::int32_t> raw(100);
        std::vector<double> volts(100);
        std::uint32_t count = streaming ? 40 : 20;
        ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
        if (!streaming) {
            count = 20;
            ASSERT_EQ(bench.Get().ReadAnalog(1, raw.data(), volts.data(), count), kSuccess);
        }
        bool lost = false;
        std::vector<StreamBlock> blocks;
        reader.Take(blocks, lost);
        EXPECT_FALSE(lost);
        ASSERT_EQ(blocks.size(), 2u) << "streaming " << streaming;
        for (const StreamBlock& block : blocks) {
            EXPECT_EQ(block.measurement, measurement);
            EXPECT_EQ(block.firstSample, 0u);
            ASSERT_EQ(block.volts.size(), 20u);
            for (std::size_t index = 0; index < block.volts.size(); ++index) {
                EXPECT_EQ(block.volts[index], block.channel == 0 ? static_cast<double>(index) : -2.5);
            }
        }
        EXPECT_EQ(blocks[0].channel, streaming ? 1 : 0) << "in the order they were delivered";
    }
}

TEST(StreamOfTheCard, EveryMeasurementHasANumberOfItsOwn) {
    CardOnTheBench bench("noise 0\n");
    bench.Start({0}, 1000.0, 0, false);
    const std::uint32_t first = bench.Get().Device().Measurement().number;
    ASSERT_EQ(bench.Get().StopMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    EXPECT_EQ(bench.Get().Device().Measurement().number, first + 1);
}

}  // namespace
