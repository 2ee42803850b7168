// spelrin: streams analog input 0 of the first card at 5000 values per second
// with a spectrum entry on the card, and after every block of 200 values
// redraws the screen with the running count, the block's first voltage and
// the first 20 values of the spectrum the card computed.
//
// Keys: ESC ends the acquisition; Enter ends the program at the finish prompt
// (and at the message about a missing spectrum extension).
//
// Library calls, in order: GetFirstDevice, GetSoftwareExtension,
// GetSerialNumber, ClearAllChannelLists, AD_AddChannelToList (input 0),
// AD_SetFrequency, Realtime_AddFFTEntry, ConfigMeasure, StartMeasure; then in
// every pass AD_GetNumberOfValues, and once a block is ready AD_ReadData and
// Realtime_FFT_ReadData; at the end StopMeasure. Every failed call is
// reported with ShowDeviceError.
#include "spelrin.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console_helper.h"
#include "console_io.h"
#include "device_error.h"
#include "number_format.h"
#include "quarnv2dll.h"
#include "run_outcome.h"
#include "shared_texts.h"

namespace {

// Settings.
const std::int32_t kAnalogInput = 0;
const double kSamplingFrequencyHz = 5000.0;
const std::uint32_t kBlockSize = 200;       // values per read
const std::uint32_t kTargetCount = 100000;  // values in all: twenty seconds
const std::int32_t kSpectrumCapacity = 4096;
// Realtime_AddFFTEntry's settings, in order: three, one double, three more.
const std::int32_t kSpectrumEntrySettings[3] = {0, 0, 0};
const double kSpectrumEntryDoubleSetting = 1.0;
const std::int32_t kSpectrumEntryLastSettings[3] = {0, 0, 0};
const std::int32_t kSpectrumReadSetting = 0;  // Realtime_FFT_ReadData's second argument
const std::int32_t kFirstShownPosition = 1;
const std::int32_t kShownSpectrumValues = 20;
const std::uint32_t kPauseAfterShownBlockMilliseconds = 1;
const std::uint32_t kSpectrumExtensionFlag = 1;  // bit 0 of the extension flags
const char kEscKey = 27;

// Run state.
std::int32_t cardId = 0;
std::uint32_t extensionFlags = 0;
std::int32_t spectrumEntryNumber = 0;  // filled by the library, never read
std::uint32_t readyCount = 0;
std::uint32_t readCount = 0;
std::uint32_t valueTotal = 0;
std::int32_t spectrumCount = 0;
char keyCharacter = 0;

// Value blocks: the spectrum block before the card is opened, the two value
// blocks once the measurement runs; every read overwrites its block.
std::vector<double> spectrumBlock;
std::vector<std::int32_t> rawBlock;
std::vector<double> voltageBlock;

// Empties the channel lists, adds the input, sets the rate, makes the
// spectrum entry and starts the measurement. The first failure is reported
// and stops the set-up: false then.
bool SetUpAcquisition() {
    std::int32_t result = ClearAllChannelLists(cardId);
    if (result == 0) result = AD_AddChannelToList(cardId, kAnalogInput, 0, 0, 1);
    if (result == 0) result = AD_SetFrequency(cardId, kSamplingFrequencyHz);
    if (result == 0) {
        result =
            Realtime_AddFFTEntry(cardId, kSpectrumEntrySettings[0], kSpectrumEntrySettings[1],
                                 kSpectrumEntrySettings[2], kSpectrumEntryDoubleSetting, kSpectrumEntryLastSettings[0],
                                 kSpectrumEntryLastSettings[1], kSpectrumEntryLastSettings[2], &spectrumEntryNumber);
    }
    if (result == 0) result = ConfigMeasure(cardId);
    if (result == 0) result = StartMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return false;
    }
    return true;
}

// The whole screen anew: the status line on the first row, the spectrum
// values below it, one per row.
void ShowBlock() {
    ClearScreen();
    WriteLine(std::to_string(valueTotal) + "/" + std::to_string(kTargetCount) +
              "     Voltage: " + FormatGeneral(voltageBlock[0]) + "Spectrum (first 20 Points):");
    const std::int32_t lastShownPosition = std::min(spectrumCount, kShownSpectrumValues);
    for (std::int32_t position = kFirstShownPosition; position <= lastShownPosition; ++position) {
        WriteLine(FormatGeneral(spectrumBlock[static_cast<std::size_t>(position)]));
    }
}

// Reads a block as soon as one is ready, fetches the spectrum and shows both,
// until the target count or ESC. Any failure ends the loop.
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
        if (readyCount < kBlockSize) continue;

        readCount = kBlockSize;
        result = AD_ReadData(cardId, kAnalogInput, rawBlock.data(), voltageBlock.data(), &readCount, 0, 0);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        valueTotal += readCount;

        spectrumCount = kSpectrumCapacity;
        result = Realtime_FFT_ReadData(cardId, kSpectrumReadSetting, spectrumBlock.data(), &spectrumCount);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }

        ShowBlock();
        SleepMilliseconds(kPauseAfterShownBlockMilliseconds);
    }
}

}  // namespace

void RunSpelrin() {
    spectrumBlock.assign(static_cast<std::size_t>(kSpectrumCapacity), 0.0);

    cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceError(cardId, cardId);
        return;
    }

    extensionFlags = 0;
    std::int32_t result = GetSoftwareExtension(cardId, &extensionFlags);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return;
    }
    if ((extensionFlags & kSpectrumExtensionFlag) == 0) {
        WriteLine();
        WriteLine("Diese Karte hat keine FFT SW Extension installiert. (Bitte <Enter> druecken...)");
        ReadOneCharacter();
        RecordRunFailure();  // the run could not do its job
        return;
    }

    WriteCardBanner(cardId);

    if (!SetUpAcquisition()) return;

    rawBlock.assign(kBlockSize, 0);
    voltageBlock.assign(kBlockSize, 0.0);

    AcquireUntilTargetOrEsc();

    result = StopMeasure(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return;
    }
    WriteFinishPromptAndReadCharacter();
}
