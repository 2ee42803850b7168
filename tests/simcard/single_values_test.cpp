// Single values and channel settings of the realistic card: input modes,
// single readings, digital pins and analog outputs, through the exports.
// The settings of this process come from exports_test.cpp: the virtual clock
// moves on one millisecond per call.
#include <gtest/gtest.h>

#include <cmath>

#include "quarnv2dll.h"

namespace {

constexpr std::int32_t kCard = 0;
constexpr std::int32_t kLoopbackInput = 15;

// Starts from -99, far outside the voltages expected here, so a call that fails without writing
// stands out in the caller's check too. Each call also moves the virtual clock on, so the number
// of readings decides how much signal time passes.
double SingleReading(std::int32_t channel) {
    double volts = -99.0;
    EXPECT_EQ(AD_ReadSingleVoltage(kCard, channel, 0, 0, 1, &volts), 0);
    return volts;
}

// One second of single readings: a whole period of input 2's 1 Hz sine.
double MeanOverOneSecond(std::int32_t channel) {
    // 1000 readings at one millisecond each span a full period, so the sine cancels out and the
    // offset remains, at whatever phase the loop starts.
    double sum = 0.0;
    for (int reading = 0; reading < 1000; ++reading) sum += SingleReading(channel);
    return sum / 1000.0;
}

TEST(SingleValues, SingleReadingsFollowTheSignalAtTheCardsTime) {
    double lowest = 99.0, highest = -99.0;
    // Some reading falls within half a millisecond of each peak, where a 1 Hz sine is only about
    // 0.000005 V below it, so 0.01 V is ample tolerance.
    for (int reading = 0; reading < 1000; ++reading) {
        const double volts = SingleReading(2);  // 1 Hz, 1 V around +1.5 V
        lowest = std::min(lowest, volts);
        highest = std::max(highest, volts);
    }
    EXPECT_NEAR(lowest, 0.5, 0.01);
    EXPECT_NEAR(highest, 2.5, 0.01);
    // Channel 16 is out of range here as well, yet the result is 3: the null pointer is reported
    // ahead of the channel. With a valid pointer the same channel gives 2.
    EXPECT_EQ(AD_ReadSingleVoltage(kCard, 16, 0, 0, 1, nullptr), 3);
    double volts = 0.0;
    EXPECT_EQ(AD_ReadSingleVoltage(kCard, 16, 0, 0, 1, &volts), 2);
    EXPECT_EQ(AD_ReadSingleVoltage(7, 0, 0, 0, 1, &volts), 1);
}

TEST(SingleValues, InputModesStayPerChannelUntilTheReset) {
    EXPECT_NEAR(MeanOverOneSecond(2), 1.5, 0.01);
    ASSERT_EQ(AD_SetIEPE(kCard, 2, 2, 1), 0);
    EXPECT_NEAR(MeanOverOneSecond(2), 0.0, 0.01) << "AC coupling takes the offset away";
    ASSERT_EQ(AD_SetIEPE(kCard, 3, 1, 1), 0);
    EXPECT_NEAR(MeanOverOneSecond(2), 0.0, 0.01) << "another channel's mode changes nothing here";
    ASSERT_EQ(AD_SetIEPE(kCard, 2, 3, 1), 0);
    EXPECT_NEAR(MeanOverOneSecond(2), 1.5, 0.01);
    // Sets AC coupling again so that the reset has something to undo; mode 3 has just brought the
    // offset back.
    ASSERT_EQ(AD_SetIEPE(kCard, 2, 2, 1), 0);
    ASSERT_EQ(AD_ResetIEPE(kCard), 0);
    EXPECT_NEAR(MeanOverOneSecond(2), 1.5, 0.01) << "the reset restores every channel's default";

    EXPECT_EQ(AD_SetIEPE(kCard, 0, 4, 1), 18);
    EXPECT_EQ(AD_SetIEPE(kCard, 0, -1, 1), 18);
    EXPECT_EQ(AD_SetIEPE(kCard, 16, 0, 1), 2);
    EXPECT_EQ(AD_SetIEPE(kCard, -1, 0, 1), 2);
    EXPECT_EQ(AD_ResetIEPE(9), 1);
}

TEST(SingleValues, PinsKeepTheStateWrittenExceptTheFixedOne) {
    // Each pin is read before its own write, so a write that spilled over to a higher pin would
    // show up as a high state. This needs pins that nothing earlier in the process has written.
    for (std::int32_t pin = 0; pin < 15; ++pin) {
        std::int32_t state = -1;
        ASSERT_EQ(TTL_ReadBit(kCard, pin, &state), 0) << pin;
        EXPECT_EQ(state, 0) << "low at the start";
        ASSERT_EQ(TTL_WriteBit(kCard, pin, pin % 2), 0) << pin;
    }
    for (std::int32_t pin = 0; pin < 15; ++pin) {
        std::int32_t state = -1;
        ASSERT_EQ(TTL_ReadBit(kCard, pin, &state), 0);
        EXPECT_EQ(state, pin % 2) << pin;
    }
    // Pin 1 of card 0 was left high by the loop above, so pins shared between cards would read 1
    // here.
    std::int32_t state = -1;
    EXPECT_EQ(TTL_ReadBit(1, 1, &state), 0);
    EXPECT_EQ(state, 0) << "each card has its own pins";

    EXPECT_EQ(TTL_WriteBit(kCard, 15, 1), 16) << "pin 15 is an input only";
    EXPECT_EQ(TTL_ReadBit(kCard, 15, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(TTL_ReadBit(kCard, 16, &state), 2);
    EXPECT_EQ(TTL_WriteBit(kCard, -1, 1), 2);
    EXPECT_EQ(TTL_ReadBit(kCard, 0, nullptr), 3);
}

TEST(SingleValues, AnalogOutputZeroIsReadBackOnInput15) {
    // Holds only while nothing in this process has written output 0 before, as the output keeps
    // its voltage between calls.
    EXPECT_EQ(SingleReading(kLoopbackInput), 0.0) << "nothing written yet";
    ASSERT_EQ(DA_WriteChannelVoltage(kCard, 0, 2.5), 0);
    EXPECT_EQ(SingleReading(kLoopbackInput), 2.5);
    ASSERT_EQ(DA_WriteChannelVoltage(kCard, 0, -10.0), 0);
    EXPECT_EQ(SingleReading(kLoopbackInput), -10.0);
    ASSERT_EQ(DA_WriteChannelVoltage(kCard, 1, 4.0), 0);
    EXPECT_EQ(SingleReading(kLoopbackInput), -10.0) << "only output 0 is wired back";

    // The limits themselves are allowed, as the -10.0 above shows. NaN needs its own case because
    // it compares false with both limits.
    EXPECT_EQ(DA_WriteChannelVoltage(kCard, 0, 10.001), 17);
    EXPECT_EQ(DA_WriteChannelVoltage(kCard, 0, -10.001), 17);
    EXPECT_EQ(DA_WriteChannelVoltage(kCard, 0, std::nan("")), 17);
    EXPECT_EQ(DA_WriteChannelVoltage(kCard, 0, INFINITY), 17);
    EXPECT_EQ(DA_WriteChannelVoltage(kCard, 4, 1.0), 2);
    EXPECT_EQ(SingleReading(kLoopbackInput), -10.0) << "a refused value leaves the output as it was";

    ASSERT_EQ(AD_SetIEPE(kCard, kLoopbackInput, 2, 1), 0);
    EXPECT_EQ(SingleReading(kLoopbackInput), 0.0) << "a steady voltage does not pass AC coupling";
    // The coupling must be undone here, or later readings of input 15 would stay at zero. The
    // output kept its -10 V throughout.
    ASSERT_EQ(AD_ResetIEPE(kCard), 0);
    EXPECT_EQ(SingleReading(kLoopbackInput), -10.0);
}

}  // namespace
