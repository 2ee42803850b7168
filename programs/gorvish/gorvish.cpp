// gorvish: toggles the digital pins of the first card from the keyboard. The
// pin of the last digit pressed is read, inverted and written back about
// every 100 ms, and its new state shown on one status line, until another
// key is pressed. Works only on pins whose direction the card can switch.
//
// Keys: 0 to 9 toggle that pin; any other key stops the toggling; ESC ends
// the program at once (no finish prompt).
//
// Library calls, in order: GetFirstDevice, GetSerialNumber; then, on every
// pass while the last key is a digit, TTL_ReadBit and TTL_WriteBit. A failed
// call is reported with ShowDeviceError and ends the program.
#include "gorvish.h"

#include <cstdint>
#include <string>

#include "console_helper.h"
#include "console_io.h"
#include "device_error.h"
#include "quarnv2dll.h"
#include "shared_texts.h"

namespace {

// Settings.
const std::uint32_t kPassPauseMilliseconds = 100;
const char kEscKey = 27;

// Run state.
std::int32_t cardId = 0;
char keyCharacter = 0;  // the last key read: a digit keeps toggling its pin
std::int32_t pinState = 0;

bool IsPinKey(char key) { return key >= '0' && key <= '9'; }

void WriteInstructions() {
    WriteLine(" Druecken sie die Tasten 0-9, ");
    WriteLine(" um den DIN-Pin mit dem entsprechenden Index umzuschalten.");
    // \xe4 is the a-umlaut of the Windows Latin-1 code page, one byte.
    WriteLine(
        " Dies funktioniert nur, wenn die Karte das Umschalten der Richtung zul\xe4"
        "sst.");
    WriteLine(" (<Ecs> zum beenden).");
}

// Both state words have four characters, so each line covers the last one.
void WriteStatusLine(std::int32_t pin) {
    WriteStatusPiece("\r Kanal: " + std::to_string(pin) + "  Zustand: " + (pinState > 0 ? "High" : "Low "));
}

}  // namespace

void RunGorvish() {
    cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceError(cardId, cardId);
        return;
    }
    WriteCardBanner(cardId);
    WriteLine();
    WriteLine();
    WriteInstructions();

    for (;;) {
        if (KeyPressed(keyCharacter) && keyCharacter == kEscKey) return;
        SleepMilliseconds(kPassPauseMilliseconds);
        if (!IsPinKey(keyCharacter)) continue;

        const std::int32_t pin = keyCharacter - '0';
        std::int32_t result = TTL_ReadBit(cardId, pin, &pinState);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        pinState = pinState == 0 ? 1 : 0;
        result = TTL_WriteBit(cardId, pin, pinState);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        WriteStatusLine(pin);
    }
}
