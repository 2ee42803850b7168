/*
 * Drives a SampleBuffer with clock values in microseconds passed in by hand, so nothing here waits
 * for real time. Start fixes the rate, the first moment and the capacity; the number of samples
 * follows from the time elapsed, and each reader's position is set through NextSample.
 */
#include "sample_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleBuffer, TakesSamplesAtItsRateFromTheFirstSample) {
    SampleBuffer buffer;
    buffer.Start(1000.0, 5000, false, 100, 2);
    EXPECT_EQ(buffer.SamplesTaken(4999), 0u);
    EXPECT_EQ(buffer.SamplesTaken(5000), 0u);
    // 999 microseconds at 1000 a second is 0.999 of a sample, which rounds down to none.
    EXPECT_EQ(buffer.SamplesTaken(5999), 0u);
    EXPECT_EQ(buffer.SamplesTaken(6000), 1u);
    EXPECT_EQ(buffer.SamplesTaken(5000 + 3600000000LL), 3600000u) << "an hour at 1000 per second";
}

TEST(SampleBuffer, EachReaderWaitsOnItsOwn) {
    SampleBuffer buffer;
    buffer.Start(1000.0, 0, false, 100, 2);
    buffer.NextSample(0) = 40;
    EXPECT_EQ(buffer.Waiting(0, 50000), 10u);
    EXPECT_EQ(buffer.Waiting(1, 50000), 50u);
    buffer.NextSample(1) = 60;  // a reader ahead of the clock waits for nothing
    EXPECT_EQ(buffer.Waiting(1, 50000), 0u);
}

TEST(SampleBuffer, OverrunWhenAReaderFallsBehindByMoreThanTheCapacityAndItStays) {
    SampleBuffer buffer;
    buffer.Start(1000.0, 0, false, 100, 2);
    buffer.NextSample(0) = 1000;
    buffer.NextSample(1) = 900;
    EXPECT_FALSE(buffer.Overrun(1000000)) << "100 behind is still in the buffer";
    // Reader 1 stands at 900 and 1001 samples are taken: 101 behind, one more than the capacity.
    // Catching up afterwards does not clear it; Start does.
    EXPECT_TRUE(buffer.Overrun(1001000));
    buffer.NextSample(1) = 1001;
    EXPECT_TRUE(buffer.Overrun(1001000)) << "until the measurement starts again";
    buffer.Start(1000.0, 0, false, 100, 2);
    EXPECT_FALSE(buffer.Overrun(0));
}

TEST(SampleBuffer, NeverTakesASampleWithoutItsTriggerOrWhenStopped) {
    SampleBuffer buffer;
    buffer.Start(50000.0, 0, true, 100, 1);
    EXPECT_EQ(buffer.SamplesTaken(1000000000), 0u);
    buffer.Start(50000.0, 0, false, 100, 1);
    buffer.Stop();
    EXPECT_FALSE(buffer.IsRunning());
    EXPECT_EQ(buffer.SamplesTaken(1000000), 0u);
}

}  // namespace
