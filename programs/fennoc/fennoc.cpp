// fennoc: sets the input mode of the first card's analog inputs one channel
// at a time: coupling (DC or AC), reference (single-ended or differential)
// and the IEPE sensor supply. Nothing is measured; the screen only prompts.
//
// Keys: 0 to 9 choose a channel; then y, x, c or v (either case) choose its
// mode, which is set at once; ESC in either wait ends the dialogue, and Enter
// the program at the finish prompt.
//
// Library calls, in order: GetFirstDevice, GetSerialNumber; AD_SetIEPE per
// chosen mode; at the end AD_ResetIEPE. Every failed call is reported with
// ShowDeviceError; a failed AD_SetIEPE ends the dialogue as ESC does.
#include "fennoc.h"

#include <cstdint>

#include "console_helper.h"
#include "console_io.h"
#include "device_error.h"
#include "quarnv2dll.h"
#include "shared_texts.h"

namespace {

// Settings.
const std::int32_t kModeSetting = 1;  // the fourth argument of AD_SetIEPE, for every mode
const std::uint32_t kPollPauseMilliseconds = 100;
const char kEscKey = 27;

// Mode codes of AD_SetIEPE by their key (lower case).
struct ModeKey {
    char key;
    std::int32_t modeCode;
};
const ModeKey kModeKeys[] = {
    {'y', 0},  // DC, single-ended, IEPE off
    {'x', 1},  // DC, differential, IEPE off
    {'c', 2},  // AC, single-ended, IEPE off
    {'v', 3},  // DC, single-ended, IEPE on
};

// Run state.
std::int32_t cardId = 0;
char keyCharacter = 0;  // the last key read, shared by both waits
std::int32_t channel = 0;
std::int32_t result = 0;

bool IsChannelKey(char key) { return key >= '0' && key <= '9'; }

// Only the ASCII letters fold: the key is an 8-bit character of any code page.
char FoldedToLowerCase(char key) { return key >= 'A' && key <= 'Z' ? static_cast<char>(key - 'A' + 'a') : key; }

const ModeKey* FindModeKey(char key) {
    for (const ModeKey& modeKey : kModeKeys) {
        if (modeKey.key == FoldedToLowerCase(key)) return &modeKey;
    }
    return nullptr;
}

void WriteChannelPrompt() {
    WriteLine(" Waehlen Sie einen AD Kanal mit den Tasten 0-9 ");
    WriteLine(" (<Ecs> zum beenden).");
}

void WriteModeMenu() {
    WriteLine(" Waehlen Sie einen IEPE Modus:  <y>  DC, Massebezogen, IEPE off ");
    WriteLine("                                <x>  DC, Differenz,    IEPE off");
    WriteLine("                                <c>  AC, Massebezogen, IEPE off");
    WriteLine("                                <v>  DC, Massebezogen, IEPE on");
    WriteLine();
}

// Waits for a digit; false on ESC. The key variable keeps the last key read,
// also when a poll finds none, so a digit counts once the pause is over.
bool WaitForChannelKey() {
    for (;;) {
        if (KeyPressed(keyCharacter) && keyCharacter == kEscKey) return false;
        SleepMilliseconds(kPollPauseMilliseconds);
        if (IsChannelKey(keyCharacter)) return true;
    }
}

// Waits for ESC or a mode key in either case; every other key, digits
// included, is ignored. The first poll comes without a pause.
void WaitForModeKeyOrEsc() {
    for (;;) {
        if (KeyPressed(keyCharacter) && (keyCharacter == kEscKey || FindModeKey(keyCharacter) != nullptr)) return;
        SleepMilliseconds(kPollPauseMilliseconds);
    }
}

// One channel after the other until ESC or a failed AD_SetIEPE.
void ChooseChannelsAndModes() {
    for (;;) {
        if (!WaitForChannelKey()) return;
        channel = keyCharacter - '0';
        WriteModeMenu();

        WaitForModeKeyOrEsc();
        if (keyCharacter == kEscKey) return;
        result = AD_SetIEPE(cardId, channel, FindModeKey(keyCharacter)->modeCode, kModeSetting);
        if (result != 0) {
            ShowDeviceError(cardId, result);
            return;
        }
        ClearScreen();
        WriteLine();
        WriteLine();
        WriteLine();
        WriteLine();
        WriteChannelPrompt();
        WriteLine();
    }
}

}  // namespace

void RunFennoc() {
    cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceError(cardId, cardId);
        return;
    }
    WriteCardBanner(cardId);
    WriteLine();
    WriteLine();
    WriteChannelPrompt();

    ChooseChannelsAndModes();

    result = AD_ResetIEPE(cardId);
    if (result != 0) {
        ShowDeviceError(cardId, result);
        return;
    }
    WriteFinishPromptAndReadCharacter();
}
