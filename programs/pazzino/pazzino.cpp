// pazzino: writes 100 voltages to analog output 0 of the first card,
// alternately +2.5 V and -2.5 V, 250 ms apart, one library call per value,
// and shows each value written on one status line.
//
// Keys: ESC ends the output before the next pair of values; Enter ends the
// program at the finish prompt.
//
// Library calls, in order: GetFirstDevice, GetSerialNumber, then
// DA_WriteChannelVoltage once per value. A failed call is reported, without
// a prompt line, and ends the program.
#include "pazzino.h"

#include <cstdint>
#include <string>

#include "console_io.h"
#include "number_format.h"
#include "pause.h"
#include "pazzino_binding.h"
#include "shared_texts.h"

namespace {

// Settings.
const double kVoltageTable[] = {2.5, -2.5};
const std::uint32_t kNumberOfValues = 100;
const std::int32_t kChannel = 0;  // analog output 0
const std::uint32_t kPauseMilliseconds = 250;
const char kEscKey = 27;

// Run state.
std::int32_t cardId = 0;
std::uint32_t valuesWritten = 0;
char keyCharacter = 0;

void WriteStatusLine(double voltage) {
    WriteStatusPiece("\r  " + std::to_string(valuesWritten) + "/" + std::to_string(kNumberOfValues) +
                     "     Spannung: " + FormatGeneral(voltage) + " Volt");
}

// Writes pairs of values until the number of values or ESC; false after a
// failed write, which has then been reported. The count is tested before
// each pair only: a pair once begun is written whole.
bool WriteValuesUntilDoneOrEsc() {
    valuesWritten = 0;
    while (valuesWritten < kNumberOfValues) {
        if (KeyPressed(keyCharacter) && keyCharacter == kEscKey) {
            WriteEscNotice();
            return true;
        }
        for (const double voltage : kVoltageTable) {
            const std::int32_t result = DA_WriteChannelVoltage(cardId, kChannel, voltage);
            if (result != 0) {
                ShowDeviceErrorWithoutPrompt(cardId, result);
                return false;
            }
            ++valuesWritten;
            WriteStatusLine(voltage);
            SleepMilliseconds(kPauseMilliseconds);
        }
    }
    return true;
}

}  // namespace

void RunPazzino() {
    cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceErrorWithoutPrompt(cardId, cardId);
        return;
    }
    WriteLine();
    WriteSerialNumberLine(cardId);  // the banner's second line only
    WriteLine();
    WriteLine("Schreibe " + std::to_string(kNumberOfValues) + " Werte. (Druecken Sie <ESC> zum Abbrechen.)");
    WriteLine();

    if (!WriteValuesUntilDoneOrEsc()) return;

    // The output keeps the last value written; nothing resets it.
    WriteFinishPromptAndReadLine();
}
