// The library at its C boundary: bad arguments give error codes with a
// description and never a write beyond what the caller owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "quarnv2dll.h"

namespace {

// Settings of this test process, in place before the library's first call:
// one millisecond of card time per call, and a small buffer.
const bool kSettingsInPlace = [] {
    // The initializer runs before main, so the setting stands before any test calls the library,
    // and the last argument 1 replaces an inherited value. Tests below rely on both numbers: 600
    // calls must yield 500 values at 1000 Hz, and 1100 calls must overrun 1000 values.
    setenv("QUARNSIM", "clock virtual 1000;buffer 1000", 1);
    unsetenv("QUARNSIM_SETTINGS");
    unsetenv("QUARNSIM_TRACE");
    return true;
}();

// The error cases expect this card neither configured nor started, so they stand before the
// streaming test that configures it; gtest runs a suite's tests in the order of declaration by
// default.
constexpr std::int32_t kSecondCard = 1;

// The call is stored, not made, while the table is built; std::function also takes the one lambda
// that captures.
struct ErrorCase {
    const char* what;
    std::function<std::int32_t()> call;
    std::int32_t expected;
};

// At namespace scope, so that the table's lambdas reach these without a capture. They are the
// valid arguments beside the bad one, so that only the bad one can explain the code.
std::int32_t id = 0;
std::uint32_t count = 0;
std::int32_t rawValues[8];
double voltages[8];

TEST(LibraryExports, BadArgumentsGiveErrorCodes) {
    // The table's lambda holds this text by reference, so it must outlive the loop over the cases.
    const std::string megabyteSerial(1 << 20, '7');
    // Some cases fix the order of the checks: card 0 is not measuring here, yet a null pointer
    // gives 3 and not the 4 of a read before the start. The rate 1e-300 is positive, so a test for
    // above zero alone would let it through, though its period of 1e300 seconds fits no integer.
    const std::vector<ErrorCase> cases = {
        {"unknown card", [] { return ClearAllChannelLists(99); }, 1},
        {"negative card", [] { return StartMeasure(-1); }, 1},
        {"analog input 16", [] { return AD_AddChannelToList(0, 16, 0, 0, 1); }, 2},
        {"analog input -1", [] { return AD_AddChannelToList(0, -1, 0, 0, 1); }, 2},
        {"counter 4", [] { return CT_AddChannelToList(0, 4, 1); }, 2},
        {"TTL line 16", [] { return TTL_AddChannelToList(0, 16, 1, 0); }, 2},
        {"counter mode of counter 9", [] { return CT_PeriodCounter(0, 9, 0, 0, 0); }, 2},
        {"null ready count", [] { return AD_GetNumberOfValues(0, nullptr); }, 3},
        {"null raw block", [] { return AD_ReadData(0, 0, nullptr, voltages, &count, 0, 0); }, 3},
        {"null read count", [] { return CT_ReadData(0, 0, rawValues, nullptr, 0, 0); }, 3},
        {"null description buffer", [] { return GetErrorDescription(0, 1, nullptr); }, 3},
        {"null serial text", [] { return GetCardIDBySerial(nullptr, &id); }, 3},
        {"null card ID variable", [] { return GetCardIDBySerial("QV2-104233", nullptr); }, 3},
        {"null extension flags", [] { return GetSoftwareExtension(0, nullptr); }, 3},
        {"empty serial text", [] { return GetCardIDBySerial("", &id); }, 13},
        {"serial of a megabyte", [&] { return GetCardIDBySerial(megabyteSerial.c_str(), &id); }, 13},
        {"read before the start", [] { return AD_ReadData(kSecondCard, 0, rawValues, voltages, &count, 0, 0); }, 4},
        {"count before the start", [] { return CT_GetNumberOfValues(kSecondCard, &count); }, 4},
        {"rate 0", [] { return AD_SetFrequency(0, 0.0); }, 10},
        {"rate not a number", [] { return CT_SetFrequency(0, std::nan("")); }, 10},
        {"rate too high", [] { return AD_SetFrequency(0, 1e9); }, 10},
        {"rate 1e-300", [] { return AD_SetFrequency(0, 1e-300); }, 10},
        {"counter rate 1e-300", [] { return CT_SetFrequency(0, 1e-300); }, 10},
        {"rate minus infinity", [] { return AD_SetFrequency(0, -HUGE_VAL); }, 10},
        {"rate infinity", [] { return CT_SetFrequency(0, HUGE_VAL); }, 10},
        {"negative rate", [] { return AD_SetFrequency(0, -1000.0); }, 10},
        {"start mode 7", [] { return ConfigCard(0, 7, 0, 0, 0); }, 11},
        {"start without configuration", [] { return StartMeasure(kSecondCard); }, 6},
        {"input mode 4", [] { return AD_SetIEPE(0, 0, 4, 1); }, 18},
        {"output beyond 10 V", [] { return DA_WriteChannelVoltage(0, 0, 10.5); }, 17},
    };
    for (const ErrorCase& errorCase : cases) EXPECT_EQ(errorCase.call(), errorCase.expected) << errorCase.what;
    // A function that returns text has no room for an error code, so a null pointer stands for the
    // unknown card.
    EXPECT_EQ(GetSerialNumber(99), nullptr);
    EXPECT_EQ(GetCardName(-5), nullptr);
}

TEST(LibraryExports, OpensCardsByTheirSerialNumber) {
    EXPECT_EQ(GetFirstDevice(), 0);
    std::int32_t cardId = -7;
    EXPECT_EQ(GetCardIDBySerial("QV2-104287", &cardId), 0);
    EXPECT_EQ(cardId, 1);
    // The successful search left 1 here; without the reset the check after the failed search could
    // not tell an untouched variable from a rewritten one.
    cardId = -7;
    EXPECT_EQ(GetCardIDBySerial("QV2-104287 ", &cardId), 13) << "the text counts as written";
    EXPECT_EQ(cardId, -7) << "a failed search leaves the variable alone";
    EXPECT_STREQ(GetSerialNumber(0), "QV2-104233");
    EXPECT_NE(std::string(GetCardName(1)), "");
}

TEST(LibraryExports, EveryDescriptionFitsTheBufferWithItsNul) {
    std::set<std::string> descriptions;
    // From -3 to 20 are 24 numbers, the count that the set of texts must reach at the end; two
    // numbers sharing a text would make it smaller.
    for (std::int32_t code = -3; code <= 20; ++code) {
        char buffer[200];
        // The fill is not zero, so a NUL found later was written by the call and is no leftover of
        // the buffer.
        std::memset(buffer, 0x55, sizeof buffer);
        ASSERT_EQ(GetErrorDescription(99, code, buffer), 0) << "any card ID describes";
        // Readers take the text before the first NUL among the first 179 bytes.
        const void* nul = std::memchr(buffer, '\0', 179);
        // This has to stop the test: without a NUL the strlen below would run past the buffer.
        ASSERT_NE(nul, nullptr) << "code " << code;
        EXPECT_GT(std::strlen(buffer), 0u) << "code " << code;
        // The call may touch 180 bytes at most, indexes 0 to 179; the last twenty must still hold
        // the fill.
        for (std::size_t at = 180; at < sizeof buffer; ++at) ASSERT_EQ(buffer[at], 0x55) << "code " << code;
        descriptions.insert(buffer);
    }
    EXPECT_EQ(descriptions.size(), 24u) << "each number has its own text";
}

// Streams card 1 and returns the ready count; each library call is one
// millisecond of card time here.
std::uint32_t Ready() {
    // The helper returns a value, so it can only use EXPECT: gtest's ASSERT needs a void function.
    // After a failed call the test goes on with whatever the variable holds.
    std::uint32_t ready = 0;
    EXPECT_EQ(AD_GetNumberOfValues(kSecondCard, &ready), 0);
    return ready;
}

TEST(LibraryExports, StreamsWithinTheCallersCountsUntilTheBufferOverruns) {
    // Channel lists belong to the card and outlast a test, so each measurement begins by clearing
    // them. Lists and rate come before ConfigMeasure, and that before StartMeasure, which gives 6
    // on a card without configuration.
    ASSERT_EQ(ClearAllChannelLists(kSecondCard), 0);
    ASSERT_EQ(AD_AddChannelToList(kSecondCard, 0, 0, 0, 1), 0);
    ASSERT_EQ(AD_AddChannelToList(kSecondCard, 1, 0, 0, 1), 0);
    ASSERT_EQ(TTL_AddChannelToList(kSecondCard, 0, 1, 0), 0);
    ASSERT_EQ(AD_SetFrequency(kSecondCard, 1000.0), 0);
    ASSERT_EQ(ConfigMeasure(kSecondCard), 0);
    ASSERT_EQ(StartMeasure(kSecondCard), 0);
    EXPECT_EQ(ClearAllChannelLists(kSecondCard), 5) << "not while measuring";

    const std::uint32_t ready = Ready();
    EXPECT_GT(ready, 0u);
    // At 1000 values a second each call adds about one value, so the few calls since the start
    // leave fewer than 8.
    EXPECT_LT(ready, 8u);

    // Asked for more than is waiting: what is waiting, and nothing beyond.
    std::vector<double> block(64, -99.0);
    std::vector<std::int32_t> raw(64, -99);
    // The count goes in as the number wanted and comes back as the number delivered.
    std::uint32_t wanted = 60;
    ASSERT_EQ(AD_ReadData(kSecondCard, 0, raw.data(), block.data(), &wanted, 0, 0), 0);
    // The read is itself a call that moves the card's clock, so it may find more values than the
    // count before it did, but not fewer.
    EXPECT_GE(wanted, ready);
    EXPECT_LT(wanted, 60u);
    for (std::size_t at = wanted; at < block.size(); ++at) {
        ASSERT_EQ(block[at], -99.0);
        ASSERT_EQ(raw[at], -99);
    }
    // +-10 V over 16 bits: one step of the raw value is 10 V / 2^15.
    EXPECT_NEAR(raw[0] * 10.0 / 32768.0, block[0], 10.0 / 32768.0);

    // One more than the buffer's 1000 values. The arrays hold only 64, so the refusal has to come
    // before anything is written.
    std::uint32_t tooMany = 1001;
    EXPECT_EQ(AD_ReadData(kSecondCard, 1, raw.data(), block.data(), &tooMany, 0, 0), 9);
    // Input 2 exists but was not added to the list, which gives 12, unlike the 2 for an input
    // number out of range.
    std::uint32_t notListed = 1;
    EXPECT_EQ(AD_ReadData(kSecondCard, 2, raw.data(), block.data(), &notListed, 0, 0), 12);

    // Fall behind by more than the buffer of 1000 values.
    for (int call = 0; call < 1100; ++call) GetSerialNumber(kSecondCard);
    std::uint32_t ignored = 0;
    EXPECT_EQ(AD_GetNumberOfValues(kSecondCard, &ignored), 8);
    std::uint32_t one = 1;
    // Neither the count nor a read clears the overrun; it stays until the measurement is stopped
    // and started again, which needs no new ConfigMeasure.
    EXPECT_EQ(AD_ReadData(kSecondCard, 0, raw.data(), block.data(), &one, 0, 0), 8);
    EXPECT_EQ(StopMeasure(kSecondCard), 0);
    ASSERT_EQ(StartMeasure(kSecondCard), 0) << "a new start clears the overrun";
    EXPECT_LT(Ready(), 8u);
    EXPECT_EQ(StopMeasure(kSecondCard), 0);
}

TEST(LibraryExports, RealisticCounterAndTtlValues) {
    ASSERT_EQ(ClearAllChannelLists(0), 0);
    ASSERT_EQ(CT_AddChannelToList(0, 0, 1), 0);
    ASSERT_EQ(CT_FrequencyCounter(0, 0, 0, 0, 0), 0);
    ASSERT_EQ(TTL_AddChannelToList(0, 0, 1, 0), 0);
    ASSERT_EQ(TTL_AddChannelToList(0, 1, 1, 0), 0);
    ASSERT_EQ(AD_SetFrequency(0, 1000.0), 0);
    ASSERT_EQ(CT_SetFrequency(0, 1000.0), 0);
    ASSERT_EQ(ConfigMeasure(0), 0);
    ASSERT_EQ(StartMeasure(0), 0);
    // 600 ms at 1000 Hz make about 600 values: enough for the 500 read below and still under the
    // buffer's 1000.
    for (int call = 0; call < 600; ++call) GetSerialNumber(0);

    std::vector<std::int32_t> counts(500);
    std::uint32_t counterRead = 500;
    ASSERT_EQ(CT_ReadData(0, 0, counts.data(), &counterRead, 0, 0), 0);
    EXPECT_EQ(counterRead, 500u);
    for (const std::int32_t frequency : counts) ASSERT_NEAR(frequency, 1234, 1) << "counter 0 sees 1234 Hz";

    std::vector<std::uint32_t> ttl(500);
    std::uint32_t ttlRead = 500;
    ASSERT_EQ(TTL_ReadData(0, ttl.data(), &ttlRead, 0, 0), 0);
    // Only the words delivered count; the vector's remaining zeros would otherwise put a 0 in the
    // set that the card never sent.
    std::set<std::uint32_t> words(ttl.begin(), ttl.begin() + ttlRead);
    EXPECT_EQ(words, (std::set<std::uint32_t>{0, 1, 2, 3})) << "two lines count up ten times a second";
    EXPECT_EQ(StopMeasure(0), 0);
}

TEST(LibraryExports, SpectrumEntryOverInputZero) {
    std::uint32_t flags = 0;
    ASSERT_EQ(GetSoftwareExtension(0, &flags), 0);
    // Masked, so that other extension bits may be set as well.
    EXPECT_EQ(flags & QUARNV2_EXTENSION_SPECTRUM, QUARNV2_EXTENSION_SPECTRUM);

    ASSERT_EQ(ClearAllChannelLists(0), 0);
    ASSERT_EQ(AD_AddChannelToList(0, 0, 0, 0, 1), 0);
    ASSERT_EQ(AD_SetFrequency(0, 5000.0), 0);
    std::int32_t entryNumber = -1;
    ASSERT_EQ(Realtime_AddFFTEntry(0, 0, 0, 0, 1.0, 0, 0, 0, &entryNumber), 0);
    EXPECT_EQ(entryNumber, 0);
    // The refused call must not leave an entry behind: entry 1 is still unknown at the end of this
    // test.
    EXPECT_EQ(Realtime_AddFFTEntry(0, 0, 0, 0, 1.0, 0, 0, 0, nullptr), 3);
    ASSERT_EQ(ConfigMeasure(0), 0);
    ASSERT_EQ(StartMeasure(0), 0);

    std::vector<double> spectrum(600, -1.0);
    std::int32_t spectrumCount = 600;
    // Too few values is no error: the call succeeds and sets the count to 0, which is why the
    // count is set to 600 again before the next read.
    ASSERT_EQ(Realtime_FFT_ReadData(0, 0, spectrum.data(), &spectrumCount), 0);
    EXPECT_EQ(spectrumCount, 0) << "no values yet";

    std::vector<std::int32_t> raw(200);
    std::vector<double> volts(200);
    // Six blocks of 200 make 1200 values, past the 1024 that a spectrum needs; five would stop at
    // 1000.
    for (int block = 0; block < 6; ++block) {
        for (int call = 0; call < 40; ++call) GetSerialNumber(0);  // 40 ms: 200 values
        std::uint32_t readCount = 200;
        ASSERT_EQ(AD_ReadData(0, 0, raw.data(), volts.data(), &readCount, 0, 0), 0);
        ASSERT_EQ(readCount, 200u);
    }
    spectrumCount = 600;
    ASSERT_EQ(Realtime_FFT_ReadData(0, 0, spectrum.data(), &spectrumCount), 0);
    // A transform of 1024 real values has 1024 / 2 + 1 = 513 positions, here 5000 / 1024 or about
    // 4.88 Hz apart, so position 10 lies near 48.8 Hz.
    EXPECT_EQ(spectrumCount, 513);
    EXPECT_EQ(spectrum[513], -1.0);
    EXPECT_NEAR(spectrum[10], 2.5, 0.01);

    // The count is the room: as many positions as fit, the first ones, and
    // nothing written beyond; no room at all is no error. A negative room
    // is refused and the count left as it was.
    const struct {
        std::int32_t room;
        std::int32_t result;
        std::int32_t delivered;
    } kRooms[] = {{513, 0, 513}, {20, 0, 20}, {1, 0, 1}, {0, 0, 0}, {-1, 9, -1}};
    for (const auto& room : kRooms) {
        std::vector<double> positions(600, -1.0);
        std::int32_t delivered = room.room;
        EXPECT_EQ(Realtime_FFT_ReadData(0, 0, positions.data(), &delivered), room.result) << "room " << room.room;
        EXPECT_EQ(delivered, room.delivered) << "room " << room.room;
        // The refused room of -1 stays -1 in the count, which here means that nothing was written.
        const auto written = static_cast<std::size_t>(std::max(room.delivered, 0));
        // No values are read between these calls, so the spectrum stays the same and a shorter
        // room must give exactly its first positions.
        EXPECT_TRUE(std::equal(positions.begin(), positions.begin() + written, spectrum.begin()))
            << "room " << room.room;
        EXPECT_EQ(std::count(positions.begin(), positions.end(), -1.0), 600 - static_cast<long>(written))
            << "room " << room.room;
    }

    EXPECT_EQ(Realtime_FFT_ReadData(0, 1, spectrum.data(), &spectrumCount), 15) << "no entry 1";
    EXPECT_EQ(Realtime_FFT_ReadData(0, 0, nullptr, &spectrumCount), 3);
    EXPECT_EQ(StopMeasure(0), 0);
}

// Reads input 0 of card 0 at 5000 values a second in blocks of the sizes
// given, each as soon as that many are ready, on a measurement of its own
// with a spectrum entry over the input; then reads the spectrum.
std::int32_t SpectrumCountAfterBlocks(const std::vector<std::uint32_t>& blocks) {
    EXPECT_EQ(ClearAllChannelLists(0), 0);
    EXPECT_EQ(AD_AddChannelToList(0, 0, 0, 0, 1), 0);
    EXPECT_EQ(AD_SetFrequency(0, 5000.0), 0);
    std::int32_t entryNumber = -1;
    EXPECT_EQ(Realtime_AddFFTEntry(0, 0, 0, 0, 1.0, 0, 0, 0, &entryNumber), 0);
    EXPECT_EQ(ConfigMeasure(0), 0);
    EXPECT_EQ(StartMeasure(0), 0);
    std::vector<std::int32_t> raw(1000);
    std::vector<double> volts(1000);
    for (const std::uint32_t block : blocks) {
        std::uint32_t ready = 0;
        // Polling is what moves the clock: each call adds 1 ms, or 5 values, so 900 values take
        // about 180 calls. A block must stay within the 1000 values of the buffer and of the
        // vectors; an error code also ends the loop.
        while (AD_GetNumberOfValues(0, &ready) == 0 && ready < block) {
        }
        std::uint32_t read = block;
        EXPECT_EQ(AD_ReadData(0, 0, raw.data(), volts.data(), &read, 0, 0), 0);
        EXPECT_EQ(read, block);
    }
    std::vector<double> spectrum(600);
    std::int32_t spectrumCount = 600;
    EXPECT_EQ(Realtime_FFT_ReadData(0, entryNumber, spectrum.data(), &spectrumCount), 0);
    EXPECT_EQ(StopMeasure(0), 0);
    return spectrumCount;
}

// A spectrum is the transform of the latest 1024 values delivered: none
// before the 1024th, whatever blocks they came in, and one from it on.
TEST(LibraryExports, TheSpectrumIsReadyWithThe1024thValueDelivered) {
    // The sums sit around the limit: 900 + 123 = 1023 gives nothing, 900 + 124 = 1024 gives 513
    // positions, and in 300 + 723 + 1 the single last value completes the 1024.
    const struct {
        std::vector<std::uint32_t> blocks;
        std::int32_t positions;
    } kCases[] = {
        {{900, 123}, 0}, {{900, 124}, 513},    {{512, 511}, 0},   {{512, 512}, 513},
        {{300, 723}, 0}, {{300, 723, 1}, 513}, {{900, 125}, 513},
    };
    for (const auto& example : kCases) {
        // Cases with a spectrum come before cases without one, so these also show that a new
        // measurement does not count values delivered in the one before.
        EXPECT_EQ(SpectrumCountAfterBlocks(example.blocks), example.positions)
            << testing::PrintToString(example.blocks);
    }
}

}  // namespace
