// The card model under a clock the test moves: the external trigger, the
// streaming mode and the rates the streaming programs use.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "card_bench.h"
#include "error_codes.h"
#include "recording_files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(ExternalTrigger, NoValuesUntilTheEventThenValuesAtTheRate) {
    CardOnTheBench bench("trigger after 0.5\n");
    bench.Start({0, 1, 2, 3}, 50000.0, 1, false);
    bench.Advance(500000);
    EXPECT_EQ(bench.AnalogReady(), 0u) << "the event comes half a second after the start";
    bench.Advance(40000);
    EXPECT_EQ(bench.AnalogReady(), 2000u);

    ASSERT_EQ(bench.Get().StopMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    bench.Advance(499999);
    EXPECT_EQ(bench.AnalogReady(), 0u) << "a new start waits for a new event";
    bench.Advance(1);
    bench.Advance(20);
    EXPECT_EQ(bench.AnalogReady(), 1u);
}

TEST(ExternalTrigger, AnEventThatNeverComesNeverDeliversAndNeverOverruns) {
    CardOnTheBench bench("trigger never\nbuffer 1000\n");
    bench.Start({0, 1, 2, 3}, 50000.0, 1, false);
    bench.Advance(3600LL * 1000000);
    EXPECT_EQ(bench.AnalogReady(), 0u);
    std::vector<std::int32_t> raw(10);
    std::vector<double> volts(10);
    std::uint32_t count = 10;
    ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
    EXPECT_EQ(count, 0u);
}

TEST(ExternalTrigger, StartModeZeroStartsAtOnceWhateverTheTriggerSetting) {
    CardOnTheBench bench("trigger never\n");
    bench.Start({0}, 1000.0, 0, false);
    bench.Advance(10000);
    EXPECT_EQ(bench.AnalogReady(), 10u);
}

// A measurement of counters alone: the count of analog values stays 0, and
// the count of counter values follows the counter rate.
TEST(CountersAlone, NoAnalogValuesAreEverReady) {
    CardOnTheBench bench("");
    ASSERT_EQ(bench.Get().ClearAllChannelLists(), kSuccess);
    ASSERT_EQ(bench.Get().AddCounterChannel(0), kSuccess);
    ASSERT_EQ(bench.Get().SetCounterRate(1000.0), kSuccess);
    ASSERT_EQ(bench.Get().ConfigMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    bench.Advance(10000);
    EXPECT_EQ(bench.AnalogReady(), 0u);
    std::uint32_t counterReady = 0;
    ASSERT_EQ(bench.Get().CounterValuesReady(counterReady), kSuccess);
    EXPECT_EQ(counterReady, 10u);
}

TEST(StreamingMode, ReadsDeliverWholeScansInTheOrderOfTheChannelList) {
    CardOnTheBench bench("noise 0\nanalog 0 constant 0.5\nanalog 2 constant 2.5\nanalog 3 index\n");
    bench.Start({2, 0, 3}, 1000.0, 0, true);
    bench.Advance(10000);
    EXPECT_EQ(bench.AnalogReady(), 30u) << "ten scans of three channels, counted together";

    std::vector<std::int32_t> raw(64, -1);
    std::vector<double> volts(64, -1.0);
    std::uint32_t count = 8;  // two whole scans and part of a third
    ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(std::vector<double>(volts.begin(), volts.begin() + 6), (std::vector<double>{2.5, 0.5, 0, 2.5, 0.5, 1}));
    for (std::size_t at = 6; at < volts.size(); ++at) ASSERT_EQ(volts[at], -1.0) << "nothing beyond the scans";
    EXPECT_EQ(raw[0], 8192) << "2.5 V is a quarter of the 10 V that the 16 bits' positive half spans";

    count = 64;  // more than is waiting: the eight scans that are
    ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
    ASSERT_EQ(count, 24u);
    EXPECT_EQ(volts[2], 2.0) << "input 3 goes on with the sample after the last read";
    EXPECT_EQ(volts[23], 9.0);
    EXPECT_EQ(bench.AnalogReady(), 0u);
}

TEST(StreamingMode, TheBufferHoldsItsValuesPerChannelSoAReadOfAllThatIsReadyFits) {
    // A buffer of 1000 values per channel, four channels: 4000 values wait in
    // all before it overruns, and a read of all of them is no count too large.
    CardOnTheBench bench("buffer 1000\nanalog 0 index\n");
    bench.Start({0, 1, 2, 3}, 1000.0, 0, true);
    bench.Advance(1000000);
    ASSERT_EQ(bench.AnalogReady(), 4000u);
    std::vector<std::int32_t> raw(4004, -1);
    std::vector<double> volts(4004, -1.0);
    std::uint32_t count = 4004;  // one scan more than the buffer holds
    EXPECT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kCountTooLarge);
    count = 4000;
    ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
    EXPECT_EQ(count, 4000u);
    EXPECT_EQ(volts[3996], 999.0) << "input 0's last sample heads the last scan";
    EXPECT_EQ(volts[4000], -1.0);
}

TEST(Rates, BetweenOneValuePerHundredSecondsAnd200000PerSecond) {
    const struct {
        const char* what;
        double rate;
        std::int32_t expected;
    } cases[] = {
        {"the lowest", 0.01, kSuccess},
        {"the highest", 200000.0, kSuccess},
        {"below the lowest", 0.0099, kInvalidFrequency},
        {"above the highest", 200000.5, kInvalidFrequency},
        {"1e-300", 1e-300, kInvalidFrequency},
        {"the smallest double", std::numeric_limits<double>::denorm_min(), kInvalidFrequency},
        {"1e300", 1e300, kInvalidFrequency},
        {"0", 0.0, kInvalidFrequency},
        {"negative", -1000.0, kInvalidFrequency},
        {"not a number", std::nan(""), kInvalidFrequency},
        {"infinity", std::numeric_limits<double>::infinity(), kInvalidFrequency},
        {"minus infinity", -std::numeric_limits<double>::infinity(), kInvalidFrequency},
    };
    for (const auto& rateCase : cases) {
        CardOnTheBench bench("");
        EXPECT_EQ(bench.Get().SetAnalogRate(rateCase.rate), rateCase.expected) << rateCase.what;
        EXPECT_EQ(bench.Get().SetCounterRate(rateCase.rate), rateCase.expected) << rateCase.what;
    }
}

TEST(RawValues, SixteenBitsOverPlusMinusTenVolts) {
    // Expected values from the card's statement alone: +-10 V span the 16-bit
    // range, a step is 10 V / 2^15, and beyond the range the input saturates:
    // streamed volts, raw values and single readings all stop at its end.
    const struct {
        double volts;
        std::int32_t raw;
        double readVolts;
    } cases[] = {
        {0.0, 0, 0.0},          {2.5, 8192, 2.5},    {-2.5, -8192, -2.5},    {5.0, 16384, 5.0},
        {-5.0, -16384, -5.0},   {0.0003, 1, 0.0003}, {-0.0003, -1, -0.0003}, {10.0, 32767, 10.0},
        {-10.0, -32767, -10.0}, {11.0, 32767, 10.0}, {-20.0, -32767, -10.0}, {100.0, 32767, 10.0},
    };
    for (const auto& rawCase : cases) {
        CardOnTheBench bench("noise 0\nanalog 0 constant " + std::to_string(rawCase.volts) + "\n");
        bench.Start({0}, 1000.0, 0, false);
        bench.Advance(1000);
        std::int32_t raw = -1;
        double volts = -1.0;
        std::uint32_t count = 1;
        ASSERT_EQ(bench.Get().ReadAnalog(0, &raw, &volts, count), kSuccess);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(raw, rawCase.raw) << rawCase.volts << " V";
        EXPECT_EQ(volts, std::stod(std::to_string(rawCase.readVolts))) << rawCase.volts << " V, unquantised";
        double single = -1.0;
        ASSERT_EQ(bench.Get().ReadSingleVoltage(0, single), kSuccess);
        EXPECT_EQ(single, volts) << rawCase.volts << " V, a single reading";
    }
}

// The extremes of a second of an input's values at 1000 per second: streamed,
// and as single readings once a millisecond.
struct Extremes {
    double lowest = 1e300, highest = -1e300;
    void Take(double volts) {
        lowest = std::min(lowest, volts);
        highest = std::max(highest, volts);
    }
};

TEST(RawValues, EverySignalOfAnInputSaturatesAtTheRangeStreamedAndSingle) {
    RecordingFolder folder;
    const std::string beyondTheRange = folder.WriteVoltages("beyond.txt", {12.0, -12.0});
    const struct {
        std::string settings;
        double lowest, highest;  // within 0.01 V, and never beyond the range's end
    } cases[] = {
        {"noise 0\nanalog 0 sine 5 10 5", -5.0, 10.0},
        {"noise 1\nanalog 0 sine 5 10", -10.0, 10.0},         // the noise beyond the peaks; single readings have none
        {"noise 0\nanalog 0 sine 0.0005 10 10", 10.0, 10.0},  // too slow for a table: computed value by value
        {"noise 0\nanalog 0 file " + beyondTheRange + " rate 1000", -10.0, 10.0},
        {"noise 0\nanalog 0 file " + beyondTheRange + " rate 0.001", 10.0, 10.0},  // a loop too long for a table
    };
    for (const auto& signal : cases) {
        CardOnTheBench bench(signal.settings + "\n");
        bench.Start({0}, 1000.0, 0, false);
        Extremes single;
        for (int reading = 0; reading < 1000; ++reading) {
            bench.Advance(1000);
            double volts = 0.0;
            ASSERT_EQ(bench.Get().ReadSingleVoltage(0, volts), kSuccess);
            single.Take(volts);
        }
        std::vector<std::int32_t> raw(1000);
        std::vector<double> volts(1000);
        std::uint32_t count = 1000;
        ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
        ASSERT_EQ(count, 1000u);
        Extremes streamed;
        int disagreeing = 0;
        for (std::uint32_t at = 0; at < count; ++at) {
            streamed.Take(volts[at]);
            if (raw[at] != std::lround(volts[at] / 10.0 * 32767.0)) ++disagreeing;
        }
        EXPECT_EQ(disagreeing, 0) << signal.settings << ": raw values that disagree with their volts";
        for (const auto& [what, extremes] : {std::pair{"streamed", streamed}, std::pair{"single", single}}) {
            for (const auto& [found, expected] :
                 {std::pair{extremes.lowest, signal.lowest}, std::pair{extremes.highest, signal.highest}}) {
                EXPECT_NEAR(found, expected, 0.01) << signal.settings << ", " << what;
                EXPECT_LE(std::fabs(found), 10.0) << signal.settings << ", " << what;
            }
        }
    }
}

TEST(SignalSteps, TheTtlWordCountsUpAtEveryTenthOfASecondOfSamples) {
    // The word of the listed lines (bit n is line n) counts the tenths of a
    // second since the start: at 1000 values per second it moves on exactly
    // at samples 100, 200, ...; at 50000 at 5000, 10000, ...
    const struct {
        double rate;
        std::vector<int> lines;
        std::uint64_t sample;
        std::uint32_t word;
    } cases[] = {
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 0},
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 99, 0},
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 100, 1},
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 199, 1},
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 200, 2},
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 25599, 255},
        {1000.0, {0, 1, 2, 3, 4, 5, 6, 7}, 25600, 0},  // eight lines hold 256 tenths
        {50000.0, {0, 1, 2, 3}, 4999, 0},
        {50000.0, {0, 1, 2, 3}, 5000, 1},
        {1000.0, {0, 2}, 700, 5},         // 7 = 0b111, of which lines 0 and 2
        {1000.0, {15}, 3276800, 0x8000},  // tenth 32768: bit 15 alone
    };
    for (const auto& step : cases) {
        CardOnTheBench bench("");
        ASSERT_EQ(bench.Get().ClearAllChannelLists(), kSuccess);
        for (const int line : step.lines) ASSERT_EQ(bench.Get().AddTtlChannel(line), kSuccess);
        ASSERT_EQ(bench.Get().SetAnalogRate(step.rate), kSuccess);
        ASSERT_EQ(bench.Get().ConfigMeasure(), kSuccess);
        ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
        // Up to the sample before, read in blocks the buffer holds; then the sample itself.
        std::vector<std::uint32_t> words(100000);
        std::uint64_t read = 0;
        while (read < step.sample) {
            const auto block = static_cast<std::uint32_t>(std::min<std::uint64_t>(words.size(), step.sample - read));
            bench.Advance(static_cast<std::int64_t>(std::ceil(block * 1e6 / step.rate)));
            std::uint32_t count = block;
            ASSERT_EQ(bench.Get().ReadTtl(words.data(), count), kSuccess);
            ASSERT_EQ(count, block);
            read += block;
        }
        bench.Advance(static_cast<std::int64_t>(std::ceil(1e6 / step.rate)));
        std::uint32_t count = 1;
        ASSERT_EQ(bench.Get().ReadTtl(words.data(), count), kSuccess);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(words[0], step.word) << "sample " << step.sample << " at " << step.rate << " per second";
    }
}

TEST(Rates, FourInputsAt50000PerSecondStreamWithoutLossForTenSeconds) {
    // Blocks of 2000 every 40 ms, as bradask fetches them: the card keeps
    // every value and never overruns.
    CardOnTheBench bench("noise 0\nanalog 0 index\nanalog 1 index\nanalog 2 index\nanalog 3 index\n");
    bench.Start({0, 1, 2, 3}, 50000.0, 0, false);
    std::vector<std::int32_t> raw(2000);
    std::vector<double> volts(2000);
    for (int block = 0; block < 250; ++block) {
        bench.Advance(40000);
        ASSERT_EQ(bench.AnalogReady(), 2000u) << "block " << block;
        for (int channel = 0; channel < 4; ++channel) {
            std::uint32_t count = 2000;
            ASSERT_EQ(bench.Get().ReadAnalog(channel, raw.data(), volts.data(), count), kSuccess);
            ASSERT_EQ(count, 2000u);
            ASSERT_EQ(volts[0], block * 2000.0);
            ASSERT_EQ(volts[1999], block * 2000.0 + 1999.0);
        }
    }
}

TEST(Rates, SlowSinesKeepTheirFrequencyAtHighRates) {
    // At 50000 values per second a 0.25 Hz sine does not fit the card's sine
    // table of 65536 values; it must still swing at 0.25 Hz, not freeze: in a
    // table of one cycle, or, at 0.01 Hz, computed value by value. At 0.03 Hz
    // a cycle is 1666666.7 values, longer than the longest table: computed
    // too, at its own frequency, not at that of a cycle rounded to whole
    // values (7e-8 V off after a second here, and more the longer it runs).
    struct SlowSine {
        int channel;
        double hz, volts, offset;
    };
    const SlowSine sines[] = {{0, 0.03, 2.0, 0.0}, {1, 0.25, 4.0, 0.0}, {2, 1.0, 1.0, 1.5}, {3, 0.01, 2.0, 0.0}};
    CardOnTheBench bench(
        "noise 0\nanalog 0 sine 0.03 2\nanalog 1 sine 0.25 4\nanalog 2 sine 1 1 1.5\nanalog 3 sine 0.01 2\n");
    bench.Start({0, 1, 2, 3}, 50000.0, 0, false);
    std::vector<std::int32_t> raw(50000);
    std::vector<double> volts(50000);
    bench.Advance(1000000);
    for (const SlowSine& sine : sines) {
        std::uint32_t count = 50000;
        ASSERT_EQ(bench.Get().ReadAnalog(sine.channel, raw.data(), volts.data(), count), kSuccess);
        ASSERT_EQ(count, 50000u);
        for (const std::uint32_t sample : {0u, 12500u, 30000u, 49999u}) {
            const double seconds = sample / 50000.0;
            const double expected = sine.offset + sine.volts * std::sin(2.0 * kPi * sine.hz * seconds);
            EXPECT_NEAR(volts[sample], expected, 1e-9) << "input " << sine.channel << ", sample " << sample;
        }
    }
}

}  // namespace
