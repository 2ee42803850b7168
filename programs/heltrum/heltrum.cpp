// heltrum: opens the card whose serial number the user types, shows its
// name, and takes 2500 single voltage readings of analog input 0, one
// library call per value, each shown on one status line.
//
// Keys: the serial number and Enter at the prompt; ESC ends the readings;
// Enter ends the program at the finish prompt.
//
// Library calls, in order: GetCardIDBySerial, GetCardName, then
// AD_ReadSingleVoltage once per reading. A failed call is reported with
// ShowDeviceError and ends the program.
#include "heltrum.h"

#include <cstdint>
#include <string>

#include "console_helper.h"
#include "console_io.h"
#include "device_error.h"
#include "number_format.h"
#include "quarnv2dll.h"
#include "shared_texts.h"

namespace {

// Settings.
const std::uint32_t kNumberOfReadings = 2500;
const std::int32_t kChannel = 0;       // analog input 0
const std::int32_t kReadSetting1 = 0;  // the three settings of AD_ReadSingleVoltage
const std::int32_t kReadSetting2 = 0;
const std::int32_t kReadSetting3 = 1;
const std::uint32_t kPauseMilliseconds = 1;
const char kEscKey = 27;

// Run state.
std::string serialText;  // as typed: blanks, length and bytes untouched
std::int32_t cardId = 0;
double voltage = 0.0;
std::uint32_t readingsTaken = 0;
char keyCharacter = 0;

void WriteStatusLine() {
    WriteStatusPiece("\r  " + std::to_string(readingsTaken) + "/" + std::to_string(kNumberOfReadings) +
                     "     Spannung: " + FormatGeneral(voltage) + " Volt");
}

// Reads until the number of readings or ESC; false after a failed reading,
// which has then been reported.
bool TakeReadingsUntilDoneOrEsc() {
    readingsTaken = 0;
    while (readingsTaken < kNumberOfReadings) {
        if (KeyPressed(keyCharacter) && keyCharacter == kEscKey) {
            WriteEscNotice();
            return true;
        }
        const std::int32_t result =
            AD_ReadSingleVoltage(cardId, kChannel, kReadSetting1, kReadSetting2, kReadSetting3, &voltage);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return false;
        }
        ++readingsTaken;
        WriteStatusLine();
        SleepMilliseconds(kPauseMilliseconds);
    }
    return true;
}

}  // namespace

void RunHeltrum() {
    WriteStatusPiece("Geben Sie die Seriennummer der gewuenschten Karte an: ");
    serialText = ReadWholeLine();

    // A failed search leaves the card ID as it was (0) unless the library wrote one.
    const std::int32_t result = GetCardIDBySerial(serialText.c_str(), &cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return;
    }
    WriteLine();
    const char* name = GetCardName(cardId);  // copied at once; null counts as empty
    WriteLine(std::string("Name : ") + (name != nullptr ? name : ""));
    WriteLine();
    WriteLine("Lese " + std::to_string(kNumberOfReadings) + " Werte. (Druecken Sie <ESC> zum Abbrechen.)");
    WriteLine();

    if (!TakeReadingsUntilDoneOrEsc()) return;

    WriteFinishPromptAndReadLine();
}
