// morvade: streams analog inputs 0 and 1 and the TTL lines of the first card
// at 1000 values per second, reads the TTL data behind every analog block, and
// shows the running total and the first value of every block on one status
// line.
//
// Keys: ESC ends the acquisition; Enter ends the program at the finish prompt.
//
// Library calls, in order: GetFirstDevice, GetSerialNumber,
// ClearAllChannelLists, AD_AddChannelToList (inputs 0 and 1),
// TTL_AddChannelToList (lines 0 to 7), AD_SetFrequency, ConfigMeasure,
// StartMeasure; then in every pass AD_GetNumberOfValues, and once a block is
// ready AD_ReadData per input and TTL_ReadData; at the end StopMeasure.
// Every failed call is reported with ShowDeviceError.
#include "morvade.h"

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
const std::int32_t kAnalogChannelCount = 2;  // analog inputs 0 and 1
const std::int32_t kTtlChannelCount = 8;     // TTL lines 0 to 7
const std::uint32_t kBlockSize = 100;        // values per channel and read
const std::uint32_t kTargetCount = 10000;    // values per analog input: ten seconds
const double kAnalogFrequencyHz = 1000.0;
const char kEscKey = 27;

// Run state.
std::int32_t cardId = 0;
std::uint32_t readyCount = 0;  // also the count of the TTL read
std::uint32_t readCount = 0;
std::uint32_t analogValueTotal = 0;
char keyCharacter = 0;

// Value blocks: every read of a kind overwrites the one block of that kind;
// only element 0 is kept.
std::vector<std::int32_t> rawBlock;
std::vector<double> voltageBlock;
std::vector<std::uint32_t> ttlBlock;
std::vector<double> latestVoltages;

void AllocateBlocks() {
    rawBlock.assign(kBlockSize, 0);
    voltageBlock.assign(kBlockSize, 0.0);
    ttlBlock.assign(kBlockSize, 0);
    latestVoltages.assign(kAnalogChannelCount, 0.0);
}

// Fills the channel lists, sets the rate and starts the measurement. The
// first failure is reported and stops the set-up: false then.
bool SetUpAcquisition() {
    std::int32_t result = ClearAllChannelLists(cardId);
    for (std::int32_t channel = 0; result == 0 && channel < kAnalogChannelCount; ++channel) {
        result = AD_AddChannelToList(cardId, channel, 0, 0, 1);
    }
    for (std::int32_t channel = 0; result == 0 && channel < kTtlChannelCount; ++channel) {
        result = TTL_AddChannelToList(cardId, channel, 1, 0);
    }
    if (result == 0) result = AD_SetFrequency(cardId, kAnalogFrequencyHz);
    if (result == 0) result = ConfigMeasure(cardId);
    if (result == 0) result = StartMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return false;
    }
    return true;
}

void WriteStatusLine() {
    WriteStatusPiece("\r  " + std::to_string(analogValueTotal) + " / " + std::to_string(kTargetCount) + ",  Volt: ");
    std::string voltages;
    for (const double voltage : latestVoltages) voltages += FormatFixedTwoDecimals(voltage) + " ";
    WriteStatusPiece(voltages);
    WriteStatusPiece(", TTL: " + std::to_string(ttlBlock[0]) + "            ");  // twelve blanks
}

// Fetches whole blocks until the target count or ESC. A failed count query
// or TTL read ends the loop; a failed analog read only skips the remaining
// inputs of that pass.
void AcquireUntilTargetOrEsc() {
    analogValueTotal = 0;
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

            // The ready count serves as the TTL read's count; more than the
            // TTL block holds would be written past its end.
            if (readyCount > kBlockSize) readyCount = kBlockSize;
            result = TTL_ReadData(cardId, ttlBlock.data(), &readyCount, 0, 0);
            if (result != 0) {
                ShowDeviceError(cardId, result);
                return;
            }
            analogValueTotal += readCount;
        }

        WriteStatusLine();
        SleepMilliseconds(1);
    }
}

}  // namespace

void RunMorvade() {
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
