// quenzil: streams analog inputs 0 and 1 and counter 0 in frequency mode of
// the first card at 1000 values per second, and shows the running totals and
// the first value of every block on one status line.
//
// Keys: ESC ends the acquisition; Enter ends the program at the finish prompt.
//
// Library calls, in order: GetFirstDevice, GetSerialNumber,
// ClearAllChannelLists, AD_AddChannelToList (inputs 0 and 1),
// CT_AddChannelToList and CT_FrequencyCounter (counter 0), AD_SetFrequency,
// CT_SetFrequency, ConfigMeasure, StartMeasure; then in every pass
// AD_GetNumberOfValues, AD_ReadData per input once a block is ready,
// CT_GetNumberOfValues, CT_ReadData once a block is ready; at the end
// StopMeasure. Every failed call is reported with ShowDeviceError.
#include "quenzil.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console_helper.h"
#include "console_io.h"
#include "device_error.h"
#include "number_format.h"
#include "quarnv2dll.h"
#include "shared_texts.h"

namespace {

// Settings.
const std::int32_t kAnalogChannelCount = 2;   // analog inputs 0 and 1
const std::int32_t kCounterChannelCount = 1;  // counter 0
const std::uint32_t kBlockSize = 100;         // values per channel and read
const std::uint32_t kTargetCount = 10000;     // values per analog input: ten seconds
const std::uint8_t kCounterMode = 0;          // frequency counting
const double kAnalogFrequencyHz = 1000.0;
const double kCounterFrequencyHz = 1000.0;
const char kEscKey = 27;

// Run state.
std::int32_t cardId = 0;
std::uint32_t readyCount = 0;
std::uint32_t readCount = 0;
std::uint32_t analogValueTotal = 0;
std::uint32_t counterValueTotal = 0;
char keyCharacter = 0;

// Value blocks: every read of a kind overwrites the one block of that kind;
// only element 0 is kept.
std::vector<std::int32_t> rawBlock;
std::vector<double> voltageBlock;
std::vector<std::int32_t> counterBlock;
std::vector<double> latestVoltages;
std::vector<std::int32_t> latestCounts;

void AllocateBlocks() {
    rawBlock.assign(kBlockSize, 0);
    voltageBlock.assign(kBlockSize, 0.0);
    counterBlock.assign(kBlockSize, 0);
    latestVoltages.assign(kAnalogChannelCount, 0.0);
    latestCounts.assign(kCounterChannelCount, 0);
}

// Puts a counter channel into the measuring mode that kCounterMode names.
std::int32_t SetCounterMode(std::int32_t channel) {
    switch (kCounterMode) {
        case 0: return CT_FrequencyCounter(cardId, channel, 0, 0, 0);
        case 1: return CT_PeriodCounter(cardId, channel, 0, 0, 0);
        case 2: return CT_PulswidthCounter(cardId, channel, 0, 0, 0);
        case 3: return CT_IncrementalCounter(cardId, channel, 0, 0, 0, 0, 0, 0);
        default: return CT_ImpulseCounter(cardId, channel, 0, 0, 0);
    }
}

// Fills the channel lists, sets the rates and starts the measurement. The
// first failure is reported and stops the set-up: false then.
bool SetUpAcquisition() {
    std::int32_t result = ClearAllChannelLists(cardId);
    for (std::int32_t channel = 0; result == 0 && channel < kAnalogChannelCount; ++channel) {
        result = AD_AddChannelToList(cardId, channel, 0, 0, 1);
    }
    for (std::int32_t channel = 0; result == 0 && channel < kCounterChannelCount; ++channel) {
        result = CT_AddChannelToList(cardId, channel, 1);
        if (result == 0) result = SetCounterMode(channel);
    }
    if (result == 0) result = AD_SetFrequency(cardId, kAnalogFrequencyHz);
    if (result == 0) result = CT_SetFrequency(cardId, kCounterFrequencyHz);
    if (result == 0) result = ConfigMeasure(cardId);
    if (result == 0) result = StartMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return false;
    }
    return true;
}

void WriteStatusLine() {
    WriteStatusPiece("\r  " + std::to_string(analogValueTotal) + " CT:" + std::to_string(counterValueTotal) + " von " +
                     std::to_string(kTargetCount) + ",  Volt: ");
    std::string voltages;
    for (const double voltage : latestVoltages) voltages += FormatFixedTwoDecimals(voltage) + " ";
    WriteStatusPiece(voltages);
    WriteStatusPiece(", CT:");
    std::string counts;
    for (const std::int32_t count : latestCounts) counts += std::to_string(count) + " ";
    WriteStatusPiece(counts);
    WriteStatusPiece("            ");  // twelve blanks
}

// Fetches whole blocks until the target count or ESC. A failed count query
// ends the loop; a failed channel read only skips the remaining channels of
// its kind in that pass.
void AcquireUntilTargetOrEsc() {
    analogValueTotal = 0;
    counterValueTotal = 0;
    while (analogValueTotal < kTargetCount) {
        if (KeyPressed(keyCharacter) && keyCharacter == kEscKey) {
            WriteEscNotice();
            return;
        }

        std::int32_t result = AD_GetNumberOfValues(cardId, &readyCount);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        if (readyCount >= kBlockSize) {
            readCount = kBlockSize;
            for (std::int32_t channel = 0; channel < kAnalogChannelCount; ++channel) {
                result = AD_ReadData(cardId, channel, rawBlock.data(), voltageBlock.data(), &readCount, 0, 0);
                if (result != 0) {
                    ShowDeviceError(cardId, result);
                    break;
                }
                latestVoltages[channel] = voltageBlock[0];
            }
            analogValueTotal += readCount;
        }

        result = CT_GetNumberOfValues(cardId, &readyCount);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        if (readyCount >= kBlockSize) {
            readCount = kBlockSize;
            for (std::int32_t channel = 0; channel < kCounterChannelCount; ++channel) {
                result = CT_ReadData(cardId, channel, counterBlock.data(), &readCount, 0, 0);
                if (result != 0) {
                    ShowDeviceError(cardId, result);
                    break;
                }
                latestCounts[channel] = counterBlock[0];
            }
            counterValueTotal += readCount;
        }

        WriteStatusLine();
        SleepMilliseconds(1);
    }
}

}  // namespace

void RunQuenzil() {
    AllocateBlocks();

    cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceError(cardId, cardId);
        return;
    }
    WriteCardBanner(cardId);
    WriteLine();

    if (!SetUpAcquisition()) return;

    AcquireUntilTargetOrEsc();

    const std::int32_t result = StopMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return;
    }
    WriteFinishPromptAndReadCharacter();
}
