// The simulated card over a day of virtual time: a reader that keeps up
// loses no value and memory stays flat; a reader that falls behind gets the
// overrun, and memory still stays flat.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quarnv2dll.h"

namespace {

// Every library call moves the card's clock on by 50 ms, so that a pass reads
// blocks that stay in the processor's cache; the inputs
// deliver their sample numbers, so a lost or repeated value shows.
const bool kSettingsInPlace = [] {
    setenv("QUARNSIM", "clock virtual 50000;buffer 1048576;analog 0 index;analog 1 index;analog 2 index;analog 3 index",
           1);
    unsetenv("QUARNSIM_SETTINGS");
    unsetenv("QUARNSIM_TRACE");
    return true;
}();

constexpr std::int32_t kCard = 0;
// A day unless the build shortens it (QUARN_LOAD_TEST_HOURS: the sanitizer
// and 32-bit builds, where a day of checked values takes too long).
#ifndef QUARN_LOAD_TEST_HOURS
#define QUARN_LOAD_TEST_HOURS 24
#endif
static_assert(QUARN_LOAD_TEST_HOURS >= 2, "memory is compared with the first hour's");
constexpr double kDaySeconds = QUARN_LOAD_TEST_HOURS * 3600.0;
constexpr double kSecondsPerCall = 0.05;

// AddressSanitizer keeps freed memory and stack frames aside, so resident
// memory tells nothing about the card there; the unsanitized suite checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif
#else
constexpr bool kResidentMemoryTells = true;
#endif

long ResidentKilobytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * 4;
}

void StartStreaming(std::int32_t channelCount, double rate) {
    ASSERT_EQ(ClearAllChannelLists(kCard), 0);
    for (std::int32_t channel = 0; channel < channelCount; ++channel) {
        ASSERT_EQ(AD_AddChannelToList(kCard, channel, 0, 0, 1), 0);
    }
    ASSERT_EQ(AD_SetFrequency(kCard, rate), 0);
    ASSERT_EQ(ConfigMeasure(kCard), 0);
    ASSERT_EQ(StartMeasure(kCard), 0);
}

struct DayResult {
    std::uint64_t valuesPerChannel = 0;
    bool allInOrder = true;
    long residentAfterAnHour = 0;
    long residentAtTheEnd = 0;
};

// Reads everything that is ready, every pass, for a day of card time.
DayResult StreamADay(std::int32_t channelCount, double rate) {
    DayResult day;
    StartStreaming(channelCount, rate);
    std::vector<std::int32_t> raw(1 << 20);
    std::vector<double> volts(1 << 20);
    std::vector<std::uint64_t> nextSample(static_cast<std::size_t>(channelCount), 0);
    const int callsPerPass = 1 + channelCount;
    const auto passes = static_cast<std::uint64_t>(kDaySeconds / (kSecondsPerCall * callsPerPass));
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        std::uint32_t ready = 0;
        if (AD_GetNumberOfValues(kCard, &ready) != 0) {
            day.allInOrder = false;
            break;
        }
        for (std::int32_t channel = 0; channel < channelCount; ++channel) {
            std::uint32_t count = ready;
            if (AD_ReadData(kCard, channel, raw.data(), volts.data(), &count, 0, 0) != 0 || count != ready) {
                day.allInOrder = false;
            }
            // The raw values are the sample numbers (31 bits), the voltages the same.
            std::uint64_t& expected = nextSample[static_cast<std::size_t>(channel)];
            int mismatches = 0;
            for (std::uint32_t index = 0; index < count; ++index) {
                const auto sample = static_cast<std::int32_t>((expected + index) & 0x7fffffffu);
                mismatches += static_cast<int>(raw[index] != sample) |
                              static_cast<int>(volts[index] != static_cast<double>(sample));
            }
            day.allInOrder &= mismatches == 0;
            expected += count;
        }
        if (pass == static_cast<std::uint64_t>(3600.0 / (kSecondsPerCall * callsPerPass))) {
            day.residentAfterAnHour = ResidentKilobytes();
        }
    }
    day.residentAtTheEnd = ResidentKilobytes();
    day.valuesPerChannel = nextSample[0];
    EXPECT_EQ(StopMeasure(kCard), 0);
    return day;
}

TEST(LongRun, FourChannelsAt50000PerSecondForADayLoseNothing) {
    const DayResult day = StreamADay(4, 50000.0);
    EXPECT_TRUE(day.allInOrder);
    EXPECT_GE(day.valuesPerChannel, static_cast<std::uint64_t>(50000.0 * (kDaySeconds - 10.0)));
    if (kResidentMemoryTells) {
        EXPECT_LE(day.residentAtTheEnd - day.residentAfterAnHour, 256) << "kilobytes grown after the first hour";
    }
}

TEST(LongRun, OneChannelAtTheHighestRateForADayLosesNothing) {
    const DayResult day = StreamADay(1, 200000.0);
    EXPECT_TRUE(day.allInOrder);
    EXPECT_GE(day.valuesPerChannel, static_cast<std::uint64_t>(200000.0 * (kDaySeconds - 10.0)));
    if (kResidentMemoryTells) {
        EXPECT_LE(day.residentAtTheEnd - day.residentAfterAnHour, 256) << "kilobytes grown after the first hour";
    }
    std::uint32_t ready = 0;
    EXPECT_EQ(AD_SetFrequency(kCard, 200001.0), 10) << "nothing above the highest rate";
    (void)ready;
}

TEST(LongRun, ReaderThatFallsBehindGetsTheOverrunAndMemoryStaysFlat) {
    StartStreaming(4, 50000.0);
    std::vector<std::int32_t> raw(4096);
    std::vector<double> volts(4096);
    const long residentAtStart = ResidentKilobytes();
    int result = 0;
    std::uint64_t passes = 0;
    // Reads 4096 values per channel and pass while 12500 come in per pass.
    while (result == 0 && passes < 100000) {
        std::uint32_t ready = 0;
        result = AD_GetNumberOfValues(kCard, &ready);
        for (std::int32_t channel = 0; result == 0 && channel < 4; ++channel) {
            std::uint32_t count = 4096;
            result = AD_ReadData(kCard, channel, raw.data(), volts.data(), &count, 0, 0);
        }
        ++passes;
    }
    EXPECT_EQ(result, 8) << "buffer overrun";
    std::uint32_t ready = 0;
    EXPECT_EQ(AD_GetNumberOfValues(kCard, &ready), 8) << "stays reported";
    // A day on, still overrun, and nothing has piled up.
    for (int call = 0; call < static_cast<int>(kDaySeconds / kSecondsPerCall); ++call) GetSerialNumber(kCard);
    EXPECT_EQ(AD_GetNumberOfValues(kCard, &ready), 8);
    if (kResidentMemoryTells) {
        EXPECT_LE(ResidentKilobytes() - residentAtStart, 256);
    }
    EXPECT_EQ(StopMeasure(kCard), 0);
}

}  // namespace
