// bradask: arms a measurement of analog inputs 0 to 3 of the first card at
// 50000 values per second that starts at an external trigger event, waits for
// the event, and then shows the running total and the first voltage of every
// input's latest block on one status line.
//
// Keys: ESC ends the wait or the acquisition; Enter ends the program at the
// finish prompt.
//
// Library calls, in order: GetFirstDevice, GetSerialNumber,
// AD_AddChannelToList (inputs 0 to 3; the lists are not cleared first),
// AD_SetFrequency, ConfigCard (start at the trigger event), SetStreamingMode
// (only with the streaming switch on), ConfigMeasure, StartMeasure; then in
// every pass AD_GetNumberOfValues, and once a block is ready AD_ReadData per
// input (with the switch on, once for all inputs); at the end StopMeasure.
// Every failed call is reported with ShowDeviceError.
#include "bradask.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console_helper.h"
#include "console_io.h"
#include "device_error.h"
#include "number_format.h"
#include "quarnv2dll.h"
#include "shared_texts.h"

// The scenario tests also build bradask with the streaming switch on.
#ifndef QUARN_BRADASK_STREAMING
#define QUARN_BRADASK_STREAMING 0
#endif

namespace {

// Settings.
const std::int32_t kAnalogChannelCount = 4;  // analog inputs 0 to 3
const std::uint32_t kBlockSize = 2000;       // values per input and read
const std::uint32_t kTargetCount = 1000000;  // values of all inputs together
const double kSamplingFrequencyHz = 50000.0;
// ConfigCard's settings: the measurement starts at an external trigger event.
const std::int32_t kCardSetUp[4] = {1, 0, 0, 0};
// Off: each input is read on its own. On: the card streams the inputs'
// values together, and one read fetches a block of every input.
const bool kStreamingSwitch = QUARN_BRADASK_STREAMING != 0;
const std::uint32_t kPauseAfterStatusLineMilliseconds = 1;
const char kEscKey = 27;

// Run state.
std::int32_t cardId = 0;
std::uint32_t readSize = 0;  // values asked for in one read
std::uint32_t readyCount = 0;
std::uint32_t readCount = 0;
std::uint32_t valueTotal = 0;  // all inputs together
char keyCharacter = 0;

// Value blocks, allocated once the measurement runs: every read overwrites
// the one block; only the latest voltages keep anything.
std::vector<std::int32_t> rawBlock;
std::vector<double> voltageBlock;
std::vector<double> latestVoltages;

// Fills the analog list, sets the rate, arms the start at the trigger event
// and starts the measurement. The first failure is reported and stops the
// set-up: false then.
bool SetUpAcquisition() {
    std::int32_t result = 0;
    for (std::int32_t channel = 0; result == 0 && channel < kAnalogChannelCount; ++channel) {
        result = AD_AddChannelToList(cardId, channel, 0, 0, 1);
    }
    if (result == 0) result = AD_SetFrequency(cardId, kSamplingFrequencyHz);
    if (result == 0) result = ConfigCard(cardId, kCardSetUp[0], kCardSetUp[1], kCardSetUp[2], kCardSetUp[3]);
    if (result == 0) {
        if (kStreamingSwitch) {
            result = SetStreamingMode(cardId, 1);
            readSize = kBlockSize * kAnalogChannelCount;
        } else {
            readSize = kBlockSize;
        }
    }
    if (result == 0) result = ConfigMeasure(cardId);
    if (result == 0) result = StartMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return false;
    }
    return true;
}

void AllocateBlocks() {
    rawBlock.assign(readSize, 0);
    voltageBlock.assign(readSize, 0.0);
    latestVoltages.assign(kAnalogChannelCount, 0.0);
}

void WriteStatusLine() {
    WriteStatusPiece("\r  " + std::to_string(valueTotal) + "/" + std::to_string(kTargetCount) + "     Spannungen: ");
    for (const double voltage : latestVoltages) {
        WriteStatusPiece(FormatFixedTwoDecimals(voltage));
        WriteStatusPiece("    ");
    }
}

// Polls until whole blocks are ready, which they are only after the trigger
// event, and reads them until the target count or ESC. A failed count query
// ends the loop; a failed read skips the remaining inputs of that pass (with
// the streaming switch on, it ends the loop).
void AcquireUntilTargetOrEsc() {
    valueTotal = 0;
    while (valueTotal < kTargetCount) {
        if (KeyPressed(keyCharacter) && keyCharacter == kEscKey) {
            WriteEscNotice();
            return;
        }

        std::int32_t result = AD_GetNumberOfValues(cardId, &readyCount);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        // Not yet a whole block: poll again at once, without output or pause.
        if (readyCount < readSize) continue;

        if (!kStreamingSwitch) {
            for (std::int32_t channel = 0; channel < kAnalogChannelCount; ++channel) {
                readCount = readSize;
                result = AD_ReadData(cardId, channel, rawBlock.data(), voltageBlock.data(), &readCount, 0, 0);
                if (result != 0) {
                    ShowDeviceError(cardId, result);
                    break;
                }
                latestVoltages[channel] = voltageBlock[0];
                valueTotal += readCount;
            }
        } else {
            readCount = readSize;
            result = AD_ReadData(cardId, 0, rawBlock.data(), voltageBlock.data(), &readCount, 0, 0);
            if (result != 0) {
                ShowDeviceError(cardId, result);
                return;
            }
            // One scan: the first value of every input, in the order of the list.
            for (std::int32_t channel = 0; channel < kAnalogChannelCount; ++channel) {
                latestVoltages[channel] = voltageBlock[channel];
            }
            valueTotal += readCount;
        }

        WriteStatusLine();
        SleepMilliseconds(kPauseAfterStatusLineMilliseconds);
    }
}

}  // namespace

void RunBradask() {
    cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceError(cardId, cardId);
        return;
    }
    WriteCardBanner(cardId);

    if (!SetUpAcquisition()) return;

    AllocateBlocks();
    WriteLine("Mesung gestartet. Warte auf externes Trggerereignis ( <ESC> =  Abbruch) ...");
    WriteLine();

    AcquireUntilTargetOrEsc();

    const std::int32_t result = StopMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return;
    }
    WriteFinishPromptAndReadCharacter();
}
