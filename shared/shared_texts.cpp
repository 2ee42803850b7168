/*
 * Writes the German texts and the serial number line through the console output functions. The two
 * finish prompts share their text and differ only in how they wait.
 */
#include "shared_texts.h"

#include <string>

#include "console_io.h"
#include "quarnv2dll.h"

namespace {

// The first line end closes the current line, the second leaves a blank one.
void WriteFinishPrompt() {
    EndLine();
    EndLine();
    WriteLine("Fertig. (Bitte <Enter> druecken...)");
}

}  // namespace

void WriteCardBanner(std::int32_t cardId) {
    WriteLine("Verwende Karte mit ID 0.");
    WriteSerialNumberLine(cardId);
}

void WriteSerialNumberLine(std::int32_t cardId) {
    const char* serialNumber = GetSerialNumber(cardId);  // copied at once; null counts as empty
    WriteLine(std::string("Serial Number : ") + (serialNumber != nullptr ? serialNumber : ""));
}

void WriteEscNotice() { WriteLine("Sie haben <ESC> gedrueckt."); }

void WriteFinishPromptAndReadCharacter() {
    WriteFinishPrompt();
    ReadOneCharacter();
}

void WriteFinishPromptAndReadLine() {
    WriteFinishPrompt();
    ReadWholeLine();
}
